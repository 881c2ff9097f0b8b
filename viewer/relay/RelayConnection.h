#pragma once
// One downstream viewer of a relay: its socket, its pacing state, the bytes it
// sent that do not yet form a whole request, and replies waiting for the socket
// to take them. Owned by the ResultsRelay; user-interface thread only.
#include <wx/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RequestContext.h"
#include "RequestLoop.h"

namespace circuitcast {

class ResultsRelay;

class RelayConnection : public RequestContext {
 public:
  /// Replies queued beyond this many bytes mean the viewer has stopped reading.
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
  /// Socket events asked for while nothing waits to be written; output events
  /// are asked for only while replies are queued.
  static constexpr wxSocketEventFlags kEvents = wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG;

  RelayConnection(ResultsRelay& relay, wxSocketBase* socket);
  ~RelayConnection() override;

  RequestPacer& Pacer() override { return pacer_; }
  const ChangeMarks& Marks() override;
  int ConnectionLimit() override;
  int OpenConnections() override;
  void ReadSnapshot(const SnapshotReader& reader) override;
  /// Once the viewer's server has answered the race context on this
  /// connection; until then its types are logged as unknown, as before them.
  bool KeepsRaceContext() override;
  void ReadRaceContext(const RaceContextReader& reader) override;
  std::shared_ptr<const TrackStrip> ReadyStrip() override;
  bool Send(const std::uint8_t* data, std::size_t length) override;
  void Log(const std::string& text) override;
  std::string PeerText() override;
  MessageBuilder::Buffer& ReplyBuffer() override;
  bool Abandoned() override { return overflowed_; }

  /// Reads what has arrived, at most `size` bytes, without waiting; the count read.
  std::size_t ReadSome(std::uint8_t* bytes, std::size_t size);
  /// Hands bytes read to the request loop, which answers every whole request among them.
  RequestLoop::Outcome Receive(const std::uint8_t* bytes, std::size_t size);
  /// Writes queued bytes while the socket takes them.
  void Flush();
  /// True once the viewer let its replies pile up past kMaxQueuedBytes.
  bool Overflowed() const { return overflowed_; }


 private:
  wxSocketBase* socket_;  // owned; released with Destroy
  RequestPacer pacer_;
  RequestLoop loop_;
  ResultsRelay& relay_;
  std::vector<std::uint8_t> queued_;
  bool overflowed_ = false;
};

}  // namespace circuitcast
