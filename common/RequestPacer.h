#pragma once
// Per-connection request pacing and change-mask state. Created when a server
// accepts a connection, destroyed when it closes; touched only by the code that
// serves that connection (one thread in the plug-in, the UI thread in a relay).
#include <cstdint>
#include <string>

#include "ChangeMarks.h"
#include "MessageHeader.h"
#include "TickCounter.h"

namespace circuitcast {

class RequestPacer {
 public:
  /// Minimum time between two admitted requests of a type, ms. The first five
  /// are the original types'; the race context's follow (its data changes at
  /// most with each scoring report, a few times a second).
  static constexpr std::uint32_t kInterval[kAllMessageTypeCount] = {1000, 100, 500, 500, 2000, 500, 500, 250};

  /// True when a request of `type` may be answered now; records the time. False
  /// marks the type pending (it is answered after the rest of its group). Types
  /// above 7 are let through and change nothing.
  bool Admit(std::uint8_t type);

  void ClearPending();

  /// Sets changeMask to the bits whose mark is newer than the previous call
  /// (replacing what was there) and remembers now as lastRequestTime. The
  /// race-context bits count only once the connection has asked a race-context
  /// type, so a viewer that never does gets the masks it always got.
  void UpdateChangeMask(const ChangeMarks& marks);

  /// The plug-in's server fills these two; a relay keeps its own socket object.
  std::intptr_t socket = -1;
  std::uint32_t peerAddress = 0;  // IPv4, host byte order

  std::uint8_t changeMask = 0;
  TickCount lastRequestTime = 0;
  TickCount lastAnswered[kAllMessageTypeCount] = {};
  std::uint8_t pending[kAllMessageTypeCount] = {};
  /// Set by the first answered race-context request.
  bool contextAsked = false;
  /// Sequence of the first race-control message this connection has not had.
  std::uint32_t raceControlFrom = 0;
};

/// Dotted text of an IPv4 address given in host byte order.
std::string DottedAddress(std::uint32_t address);

}  // namespace circuitcast
