#include "RequestLoop.h"

#include "AnswerRequest.h"

namespace circuitcast {

RequestLoop::Outcome RequestLoop::Receive(RequestContext& context, const std::uint8_t* data, std::size_t size) {
  reader_.Append(data, size);
  MessageHeader header{};
  const std::uint8_t* body = nullptr;
  std::size_t bodyLength = 0;
  for (;;) {
    switch (reader_.Next(header, body, bodyLength)) {
      case MessageReader::Result::kMessage:
        // Only the header counts: request bodies carry nothing a server reads.
        AnswerIfAdmitted(context, header.type);
        if (context.Abandoned()) return Outcome::kAbandoned;
        continue;
      case MessageReader::Result::kNeedMore:
        break;
      // Taking the next bytes as a header would answer whatever garbage
      // follows; a peer whose stream lost its framing cannot be resynchronised.
      case MessageReader::Result::kTooShort:
        reader_.Clear();
        return Outcome::kTooShort;
      case MessageReader::Result::kTooLong:
        reader_.Clear();
        return Outcome::kTooLong;
    }
    break;
  }
  // The group's end: a request held back by pacing is answered now, once.
  AnswerPending(context);
  return context.Abandoned() ? Outcome::kAbandoned : Outcome::kOpen;
}

}  // namespace circuitcast
