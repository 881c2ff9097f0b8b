#include "RelayRequests.h"

#include "AnswerRequest.h"

namespace circuitcast {

void AnswerRelayRequests(MessageReader& reader, RequestContext& context, const std::function<bool()>& dropped) {
  // Every request is its own group, so each one is answered at once: a request
  // that Admit holds back is answered by the pending pass right after it.
  MessageHeader header;
  const std::uint8_t* body;
  std::size_t bodyLength;
  for (;;) {
    switch (reader.Next(header, body, bodyLength)) {
      case MessageReader::Result::kNeedMore:
        return;
      case MessageReader::Result::kTooLong:
        context.Log("Received event that is too long! Ignoring event.\n");
        continue;
      case MessageReader::Result::kTooShort:
        context.Log("Error while reading server packet header.\n");
        continue;
      case MessageReader::Result::kMessage:
        AnswerIfAdmitted(context, header.type);
        AnswerPending(context);
        if (dropped()) return;
        continue;
    }
  }
}

}  // namespace circuitcast
