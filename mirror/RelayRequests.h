#pragma once
// The relay's walk of what one downstream viewer sent: every whole request the
// connection's reader holds is answered through the shared request answering,
// each request a pacing group of its own. No sockets and no toolkit, so the fuzz
// harness drives the same walk against a recording context.
// User-interface thread only (the relay's connection events).
#include <functional>

#include "MessageReader.h"
#include "RequestContext.h"

namespace circuitcast {

/// Answers the whole requests buffered in `reader` on `context` and returns
/// when the reader needs more bytes or, after an answer, `dropped` says the
/// connection is to be closed (its replies piled up). Headers with a bad length
/// are logged and skipped.
void AnswerRelayRequests(MessageReader& reader, RequestContext& context, const std::function<bool()>& dropped);

}  // namespace circuitcast
