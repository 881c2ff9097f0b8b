#pragma once
// Where a relay's replies come from: the newest sample of the viewer's timing
// history, or, with no history (disconnected upstream), an empty record that
// says there is no valid session. No toolkit, so the fuzz harness reads the
// same way. Called on the thread that owns the history: the desktop viewer's
// user-interface thread, or the headless relay's I/O thread.
#include "RequestContext.h"

namespace circuitcast {

class TimingHistory;

/// Calls `reader` once with the snapshot of `history` (may be null; not owned),
/// holding the history's busy flag meanwhile. The vehicle count handed out
/// never exceeds the history's capacity: the identity records come from its
/// live arrays.
void ReadRelaySnapshot(TimingHistory* history, const RequestContext::SnapshotReader& reader);

/// Calls `reader` with `context` and the vehicle count ReadRelaySnapshot hands
/// out for `history` (0 without one), holding the history's busy flag, so the
/// race-context replies name the same cars as the timing ones. A connection
/// that has had messages of an upstream that since counted afresh (it
/// restarted) is moved back to the oldest kept, so it is not left waiting for
/// sequences it already passed.
void ReadRelayRaceContext(TimingHistory* history, const RaceContext& context, RequestPacer& pacer,
                          const RequestContext::RaceContextReader& reader);

}  // namespace circuitcast
