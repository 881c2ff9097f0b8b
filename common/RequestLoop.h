#pragma once
// The request-answering loop every results server runs on what one connection
// sends (the plug-in's connection threads, the viewer's relay, the headless
// relay): bytes are gathered into whole requests, and the requests that are
// whole after one receive form one pacing group. A request split over several
// receives waits until it is whole. A header whose length is impossible (below
// the header's own 4 bytes or above the largest message) ends the connection:
// the stream's framing is lost and no later byte can be trusted to start a
// message.
//
// One per connection, owned by it; called only by the code that serves that
// connection (its thread in the plug-in, the I/O or user-interface thread in a
// relay).
#include <cstddef>
#include <cstdint>

#include "MessageReader.h"
#include "RequestContext.h"

namespace circuitcast {

class RequestLoop {
 public:
  enum class Outcome {
    kOpen,       // every whole request answered; the connection goes on
    kTooShort,   // a header with a length below 4: close the connection
    kTooLong,    // a header with a length above 40962: close the connection
    kAbandoned,  // the context gave up on the connection while answering
  };

  /// Takes the bytes of one receive and answers every request that is whole
  /// now, as one group: each admitted request in place, then the held-back
  /// types. The caller logs its own line for kTooShort/kTooLong and closes.
  Outcome Receive(RequestContext& context, const std::uint8_t* data, std::size_t size);

  /// Bytes of a request not yet whole.
  std::size_t Buffered() const { return reader_.Buffered(); }

 private:
  MessageReader reader_;
};

}  // namespace circuitcast
