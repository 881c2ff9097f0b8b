#pragma once
// A made-up race for the web server alone: N cars lapping a circular track at
// slightly different speeds, one sample per Step, and the circle's outline.
// For load runs of the push channel without a simulator or relay in front.
// Main thread only.
#include <memory>
#include <vector>

#include "RequestContext.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace circuitcast {

class SyntheticSession {
 public:
  explicit SyntheticSession(int cars);

  /// Moves the session on by `seconds` of session time.
  void Step(float seconds);
  SnapshotView View() const { return SnapshotView{&info_, &status_, updates_.data(), infos_.data()}; }
  /// The outline, ready.
  std::unique_ptr<TrackStrip> Outline() const;

 private:
  SessionInfoRecord info_{};
  SessionStatusRecord status_{};
  std::vector<VehicleUpdateRecord> updates_;
  std::vector<VehicleInfoRecord> infos_;
  std::vector<float> speeds_;     // m/s
  std::vector<float> distances_;  // total metres driven
};

}  // namespace circuitcast
