#include "TimingHistory.h"

#include <algorithm>
#include <cmath>

#include "BusyGuard.h"

namespace circuitcast {

namespace {

// pi/2 rounded to float, and a full turn, as the heading blend uses them.
constexpr double kQuarterTurn = 1.5707963705062866;
constexpr double kFullTurn = 6.283185307179586;

float Blend(float a, float b, double c) { return static_cast<float>(a + c * (static_cast<double>(b) - a)); }

// Lap distance of a car between two samples. A car that crossed the start line
// between them is blended along the lap it is on at that moment: up to the lap
// length on the old lap, from 0 on the new one.
float BlendLapDistance(float a, float b, double c, float lapLength) {
  // Without a lap length (no SessionInfo yet) there is no line to cross.
  if (!(lapLength > 0.0f)) return Blend(a, b, c);
  const double L = lapLength;
  if (std::fabs(static_cast<double>(a) - b) / L < 0.5) return Blend(a, b, c);
  const double r = (L - a) / (b + L - a);
  if (c <= r) return static_cast<float>(a + c * ((L + b) - a));
  const double onNewLap = a - L;
  return static_cast<float>(onNewLap + c * (b - onNewLap));
}

// Heading blend that turns the short way across +-pi; the result is left
// outside -pi..pi when it lands there, the displays only take sin and cos.
float BlendHeading(float a, float b, double c) {
  if (a < -kQuarterTurn && b > kQuarterTurn) return static_cast<float>(a + c * ((b - kFullTurn) - a));
  if (a > kQuarterTurn && b < -kQuarterTurn) {
    const double shifted = a - kFullTurn;
    return static_cast<float>(shifted + c * (b - shifted));
  }
  return Blend(a, b, c);
}

}  // namespace

TimingHistory::TimingHistory(double windowSeconds)
    : window_(windowSeconds > 0.0 ? windowSeconds : kDefaultWindow) {}

TimingHistory::~TimingHistory() { ClearSamples(); }

void TimingHistory::Grow(std::uint8_t count) {
  // The live arrays may move: every place-table entry would dangle.
  if (count > capacity) placeTable_.assign(count, nullptr);
  TimingData::Grow(count);
}

void TimingHistory::ClearSamples() {
  samples_.clear();
  samples_.shrink_to_fit();
  sampleCount_ = 0;
  sampleCapacity_ = 0;
  expired_ = 0;
}

void TimingHistory::AppendSample() {
  const float now = sessionStatus.currentTime;
  // A time that is not a number would stop every later sample from being
  // stored (none could be later than it), so such an update is not kept.
  if (!std::isfinite(now)) return;
  if (sampleCount_ > 0 && !(now > samples_.back().status.currentTime)) return;
  // Full rather than a multiple of 10: after a drop the count is below the
  // capacity, which stays where it was.
  if (sampleCount_ == sampleCapacity_) {
    sampleCapacity_ += 10;
    samples_.reserve(static_cast<std::size_t>(sampleCapacity_));
  }
  Sample sample;
  sample.status = sessionStatus;
  const std::size_t n = std::min<std::size_t>(sessionStatus.vehicleCount, vehicleUpdates.size());
  sample.records.assign(vehicleUpdates.begin(), vehicleUpdates.begin() + static_cast<std::ptrdiff_t>(n));
  // The relay sends vehicleCount records from a sample; never more than it holds.
  sample.status.vehicleCount = static_cast<std::uint8_t>(n);
  samples_.push_back(std::move(sample));
  ++sampleCount_;
  DropExpiredSamples();
}

void TimingHistory::DropExpiredSamples() {
  // Sample i is only blended for times up to sample i + 1's; once that one is
  // before the window's start too, no time in the window reaches sample i, and
  // the pair search finds the same pair without it.
  const double start = static_cast<double>(samples_.back().status.currentTime) - window_;
  while (expired_ + 1 < samples_.size() && samples_[expired_ + 1].status.currentTime < start) ++expired_;
  std::size_t drop = expired_;
  if (std::isfinite(window_) && samples_.size() > kMaxWindowSamples)
    drop = std::max(drop, samples_.size() - kMaxWindowSamples);
  // Erased only when at least half the samples go: each erase moves fewer
  // samples than were appended since the last one, so a sample costs O(1)
  // moves however long the session runs.
  if (drop == 0 || drop * 2 < samples_.size()) return;
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(drop));
  expired_ = expired_ > drop ? expired_ - drop : 0;
  sampleCount_ = static_cast<std::int32_t>(samples_.size());
}

int TimingHistory::FindPair(float time) const {
  if (sampleCount_ < 2 || std::isnan(time)) return -1;
  // The pair a walk from the oldest sample would take: the first i whose later
  // sample is not before `time` (pair 0 when `time` lies before every sample),
  // found by bisection because a session keeps thousands of samples.
  const auto later = std::lower_bound(samples_.begin() + 1, samples_.end(), time,
                                      [](const Sample& s, float t) { return s.status.currentTime < t; });
  if (later == samples_.end()) return -1;
  return static_cast<int>(later - samples_.begin()) - 1;
}

void TimingHistory::Interpolate(float time) {
  if (sampleCount_ < 2) return;
  const int i = FindPair(time);
  const BusyGuard busy(*this);
  if (i < 0) {
    // Later than the newest sample (the server went quiet): hold the newest
    // values rather than guess where the cars went.
    const Sample& newest = samples_.back();
    const std::size_t n = std::min(newest.records.size(), vehicleUpdates.size());
    for (std::size_t j = 0; j < n; ++j) {
      const VehicleUpdateRecord& b = newest.records[j];
      VehicleUpdateRecord& out = vehicleUpdates[j];
      out.place = b.place;
      out.lapDistance = b.lapDistance;
      out.timeBehindLeader = b.timeBehindLeader;
      out.posX = b.posX;
      out.posZ = b.posZ;
      out.heading = b.heading;
      EnterPlace(out);
    }
    return;
  }
  const Sample& first = samples_[static_cast<std::size_t>(i)];
  const Sample& second = samples_[static_cast<std::size_t>(i) + 1];
  const double t0 = first.status.currentTime;
  const double d = second.status.currentTime - t0;
  const double c = std::fabs(d) > 0.0001 ? (time - t0) / d : 0.0;
  const float lapLength = sessionInfo.lapDistance;
  const std::size_t n = std::min({first.records.size(), second.records.size(), vehicleUpdates.size()});
  for (std::size_t j = 0; j < n; ++j) {
    const VehicleUpdateRecord& a = first.records[j];
    const VehicleUpdateRecord& b = second.records[j];
    VehicleUpdateRecord& out = vehicleUpdates[j];
    out.place = a.place;
    out.lapDistance = BlendLapDistance(a.lapDistance, b.lapDistance, c, lapLength);
    out.timeBehindLeader = Blend(a.timeBehindLeader, b.timeBehindLeader, c);
    out.posX = Blend(a.posX, b.posX, c);
    out.posZ = Blend(a.posZ, b.posZ, c);
    out.heading = BlendHeading(a.heading, b.heading, c);
    EnterPlace(out);
  }
}

void TimingHistory::IndexPlaces() {
  std::fill(placeTable_.begin(), placeTable_.end(), nullptr);
  const std::size_t n = std::min<std::size_t>(sessionStatus.vehicleCount, vehicleUpdates.size());
  for (std::size_t j = 0; j < n; ++j) EnterPlace(vehicleUpdates[j]);
}

void TimingHistory::EnterPlace(VehicleUpdateRecord& record) {
  if (record.place >= 1 && record.place <= placeTable_.size()) placeTable_[record.place - 1u] = &record;
}

void TimingHistory::GetNewestSample(const SessionStatusRecord*& status,
                                    const VehicleUpdateRecord*& records) const {
  if (sampleCount_ == 0) {
    status = &sessionStatus;
    records = vehicleUpdates.empty() ? nullptr : vehicleUpdates.data();
    return;
  }
  status = &samples_.back().status;
  records = samples_.back().records.empty() ? nullptr : samples_.back().records.data();
}

}  // namespace circuitcast
