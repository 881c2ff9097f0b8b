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

}  // namespace circuitcast
