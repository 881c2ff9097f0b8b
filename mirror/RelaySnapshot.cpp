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

}  // namespace circuitcast
