/*
 * Relay replies read the newest history sample, or a static empty record when there is no history;
 * race-context replies reuse the snapshot's clamped vehicle count.
 */
#include "RelaySnapshot.h"

#include "BusyGuard.h"
#include "TimingHistory.h"

namespace circuitcast {

void ReadRelaySnapshot(TimingHistory* history, const RequestContext::SnapshotReader& reader) {
  if (!history) {
    // Disconnected upstream: answer that there is no valid session.
    static const TimingData empty;
    reader(SnapshotView{&empty.sessionInfo, &empty.sessionStatus, nullptr, nullptr});
    return;
  }
  // Held until the reader returns, because the status and records it is handed can point into the
  // history's samples.
  const BusyGuard busy(*history);
  const SessionStatusRecord* status;
  const VehicleUpdateRecord* records;
  history->GetNewestSample(status, records);
  SessionStatusRecord clamped;
  if (status->vehicleCount > history->capacity) {
    // The identity records come from the live arrays; never name more than they hold.
    clamped = *status;
    clamped.vehicleCount = history->capacity;
    status = &clamped;
  }
  reader(SnapshotView{&history->sessionInfo, status, records, history->vehicleInfo.data()});
}

void ReadRelayRaceContext(TimingHistory* history, const RaceContext& context, RequestPacer& pacer,
                          const RequestContext::RaceContextReader& reader) {
  // Worked example: raceControlFrom 50 with nextSequence 3 gives 47 > 0, so the upstream counted
  // afresh.
  if (static_cast<std::int32_t>(pacer.raceControlFrom - context.nextSequence) > 0)
    pacer.raceControlFrom = context.messages.empty() ? context.nextSequence : context.messages.front().sequence;
  std::uint8_t count = 0;
  ReadRelaySnapshot(history, [&](const SnapshotView& view) { count = view.status->vehicleCount; });
  // Also capped by the context's own vehicle records.
  if (count > context.vehicles.size()) count = static_cast<std::uint8_t>(context.vehicles.size());
  if (!history) {
    reader(context, count);
    return;
  }
  // The snapshot read above has already released its guard; this one covers the reader's call.
  const BusyGuard busy(*history);
  reader(context, count);
}

}  // namespace circuitcast
