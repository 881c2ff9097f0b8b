#pragma once
// The request answering both results servers share: one reply per request, and
// the pacing of a group of requests that arrived together.
#include <cstdint>

#include "RequestContext.h"

namespace circuitcast {

/// Builds and sends the reply to one request of `type` on one connection.
/// A reply that cannot be sent whole is logged; the connection stays open.
void AnswerRequest(RequestContext& context, std::uint8_t type);

/// Pacing of one request inside a group: answers it at once when Admit lets it
/// through, otherwise leaves it pending for AnswerPending.
void AnswerIfAdmitted(RequestContext& context, std::uint8_t type);

/// End of a group: answers every pending type from 0 to 7, in that order.
void AnswerPending(RequestContext& context);

}  // namespace circuitcast
