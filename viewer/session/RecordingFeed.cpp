#include "RecordingFeed.h"

#include <algorithm>
#include <cstring>

#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast {

namespace {
/// Below a sample's time, so the seek before it finds the one before.
constexpr double kJustBefore = 1e-6;

bool SameIdentities(std::span<const VehicleInfoRecord> a, const std::vector<VehicleInfoRecord>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}
}  // namespace

std::unique_ptr<RecordingFeed> RecordingFeed::Open(const std::string& path, std::string& error) {
  auto reader = RecordingReader::Open(path, error);
  if (!reader) return nullptr;
  return std::unique_ptr<RecordingFeed>(new RecordingFeed(std::move(reader)));
}

double RecordingFeed::FirstTime() const { return std::max(0.0, Info().firstTime); }

double RecordingFeed::LastTime() const { return std::max(FirstTime(), Info().lastTime); }

bool RecordingFeed::MoveTo(double time, ViewerSession& session, Moved& moved, std::string& error) {
  moved = Moved();
  error.clear();
  time = std::clamp(time, FirstTime(), LastTime());
  if (history_ == nullptr || session.History() != history_ || session.HistoryGeneration() != generation_ ||
      (position_ >= 0.0 && time < position_)) {
    // Back in time (or a history that is not this feed's): the analytics
    // cannot unlearn laps, so everything is fed again from the start.
    history_ = &session.StartHistory();
    generation_ = session.HistoryGeneration();
    history_->sessionInfo = Info().header;
    position_ = -1.0;
    identities_.clear();
    moved.restarted = true;
  }
  if (Info().firstTime < 0.0 || time <= position_) return true;

  if (position_ >= 0.0 && time - position_ <= kStepSeconds) {
    // A short step, as while playing: seek back from `time` to the newest
    // sample fed, each seek decoding at most one block.
    std::vector<RecordingReader::State> newer;
    double at = time;
    while (at >= FirstTime()) {
      RecordingReader::State state;
      if (!reader_->StateAt(at, state, error)) return false;
      const double sampleTime = state.sample.status.currentTime;
      if (sampleTime <= position_) break;
      at = sampleTime - kJustBefore;
      newer.push_back(std::move(state));
    }
    for (auto it = newer.rbegin(); it != newer.rend(); ++it) Feed(it->sample, it->identities, session, moved);
    return true;
  }

  const double from = position_;
  return reader_->ForEachSample(
      [&](const RecordedSample& sample, std::span<const VehicleInfoRecord> identities) {
        const double sampleTime = sample.status.currentTime;
        if (sampleTime > from && sampleTime <= time) Feed(sample, identities, session, moved);
      },
      error);
}

void RecordingFeed::Feed(const RecordedSample& sample, std::span<const VehicleInfoRecord> identities,
                         ViewerSession& session, Moved& moved) {
  TimingHistory& history = *history_;
  const std::uint8_t count = sample.status.vehicleCount;
  history.sessionStatus = sample.status;
  history.Grow(count);
  const std::size_t records = std::min<std::size_t>(count, sample.records.size());
  std::copy_n(sample.records.begin(), records, history.vehicleUpdates.begin());
  // The identity list in effect, as a VehicleInfo reply would have left it.
  const std::size_t named = std::min<std::size_t>(identities.size(), history.vehicleInfo.size());
  std::copy_n(identities.begin(), named, history.vehicleInfo.begin());
  std::fill(history.vehicleInfo.begin() + static_cast<std::ptrdiff_t>(named), history.vehicleInfo.end(),
            VehicleInfoRecord{});
  history.AppendSample();
  session.ObserveNewestSample();
  if (!SameIdentities(identities, identities_)) {
    identities_.assign(identities.begin(), identities.end());
    moved.identitiesChanged = true;
  }
  position_ = sample.status.currentTime;
  ++moved.samples;
}

bool RecordingFeed::LoadTrack(ViewerSession& session, std::string& error) {
  error.clear();
  if (!session.History()) return true;
  TrackStrip& strip = session.Strip();
  // An outline of the same track already drawn stays.
  if (!session.AdoptTrackName() && strip.IsReady()) return true;
  if (!reader_->ReadTrack(strip, error)) {
    // Nothing stored: the map draws the cars on their own, as before an outline arrives.
    strip.SetReady(false);
    return error.empty();
  }
  return true;
}

}  // namespace circuitcast
