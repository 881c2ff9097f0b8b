/*
 * CaptureScoring copies each scoring report under mutex_ into timing_, the per-vehicle snapshot,
 * and race_, the race context. It gathers ChangeBits for whatever differs and marks them in
 * marks_. When the track changes, it hands a new TrackStrip to startBuilder_ only after the lock
 * is released. The readers take the same mutex. ReadSnapshot and CopyTo first compute the headings
 * that the capture left stale. ResetSession clears the session fields, so the next report copies
 * the session info again.
 */
#include "ScoringCapture.h"

#include <cmath>
#include <cstring>

namespace circuitcast {

ScoringCapture::ScoringCapture(StartBuilder startBuilder) : startBuilder_(std::move(startBuilder)) {}

void ScoringCapture::ResetSession(bool markChange) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clearing valid makes the next CaptureScoring copy sessionInfo again and check the track
    // name.
    timing_.sessionStatus.valid = 0;
    // A negative best means there is no best lap yet. The comparison in CaptureScoring accepts any
    // positive time against it.
    timing_.sessionStatus.bestLapTime = -1.0f;
    race_.ResetSession();
  }
  // kSessionContext is marked on every reset and kSession only when markChange is true. Marking
  // happens after mutex_ is released.
  marks_.Mark(static_cast<std::uint8_t>(ChangeBits::kSessionContext | (markChange ? ChangeBits::kSession : 0)));
}

void ScoringCapture::CaptureScoring(const ScoringReportV2& report) {
  std::shared_ptr<TrackStrip> newStrip;
  std::string newTrack;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    SessionStatusRecord& status = timing_.sessionStatus;

    // The session info and the track are read only on the first report after a reset or at the
    // start, not on every report.
    if (status.valid != 1) {
      SessionInfoRecord& info = timing_.sessionInfo;
      std::memcpy(info.trackName, report.trackName, sizeof info.trackName);
      info.sessionNumber = report.sessionNumber;
      info.endTime = report.endTime;
      info.maxLaps = report.maxLaps;
      info.lapDistance = report.lapDistance;

      // The host's text need not be terminated within its 64 bytes.
      const std::string track(report.trackName, strnlen(report.trackName, sizeof report.trackName));
      // A reset on the same track keeps the existing strip. Only a first report or a different
      // name creates one.
      if (!strip_ || strip_->name != track) {
        // An old strip still being built stays alive through its builder's reference.
        strip_ = std::make_shared<TrackStrip>();
        strip_->SetName(track.c_str());
        newStrip = strip_;
        newTrack = track;
      }
    }

    status.currentTime = report.currentTime;

    // The snapshot holds at most 255 vehicles; the rest of a larger field is left out.
    int n = report.vehicles ? report.vehicleCount : 0;
    // Null vehicles or a negative count give 0. A count of 300 becomes kMaxVehicles.
    if (n < 0) n = 0;
    if (n > TimingData::kMaxVehicles) n = TimingData::kMaxVehicles;
    const auto count = static_cast<std::uint8_t>(n);
    std::uint8_t changed = 0;
    // The vehicle bits come from a change in the count. Otherwise they come only from a changed
    // context record further down.
    if (count != status.vehicleCount) {
      status.vehicleCount = count;
      changed |= ChangeBits::kVehicles | ChangeBits::kVehicleContext;
    }
    // This runs before vehicleInfo and vehicleUpdates are indexed by i up to count.
    timing_.Grow(count);

    for (int i = 0; i < n; ++i) {
      const VehicleScoringV2& v = report.vehicles[i];
      const auto slot = static_cast<std::uint8_t>(i);

      VehicleInfoRecord& identity = timing_.vehicleInfo[i];
      identity.slot = slot;
      std::memcpy(identity.driverName, v.driverName, sizeof identity.driverName);

      VehicleUpdateRecord& u = timing_.vehicleUpdates[i];
      u.slot = slot;
      u.lapDistance = v.lapDistance;
      u.place = v.place;
      u.timeBehindLeader = v.timeBehindLeader;
      u.posX = v.position.x;
      u.posZ = v.position.z;
      // The heading's arctangent is most of a capture's cost: it is worked out
      // by the first reader of this report instead (FillHeadings), off the
      // simulator's thread and once however many viewers read it.
      headingInputs_[static_cast<std::size_t>(i)] = {v.orientation[2].x, v.orientation[0].x};
      u.bestLapTime = v.bestLapTime;
      u.laps = v.lapsCompleted;
      u.lastLapTime = v.lastLapTime;

      // Of equal times the later slot holds the best; the best never grows.
      if (v.bestLapTime > 0.0f && (status.bestLapTime < 0.0f || v.bestLapTime <= status.bestLapTime)) {
        status.bestLapTime = v.bestLapTime;
        status.bestLapSlot = slot;
      }

      // In sector 1 of a new lap the current lap has no sector times yet: show the last lap's.
      if (v.sector == 1) {
        u.sector1 = v.lastSector1;
        u.sector2 = v.lastSector2;
      } else {
        u.sector1 = v.currentSector1;
        u.sector2 = v.currentSector2;
      }

      u.flags = VehicleFlags::Make(static_cast<std::uint8_t>(v.sector), static_cast<std::uint8_t>(v.finishStatus),
                                   v.inPits, v.controller == 1);

      // Compared before copied: the names rarely change, and a change is what viewers are told of.
      VehicleContextRecord& c = race_.vehicles[static_cast<std::size_t>(i)];
      // The slot is compared too, so a record never filled for this index is written and marked.
      if (c.slot != slot || c.pitStops != v.pitStops || c.penalties != v.penalties ||
          std::memcmp(c.vehicleClass, v.vehicleClass, sizeof c.vehicleClass) != 0 ||
          std::memcmp(c.vehicleName, v.vehicleName, sizeof c.vehicleName) != 0) {
        c.slot = slot;
        std::memcpy(c.vehicleClass, v.vehicleClass, sizeof c.vehicleClass);
        std::memcpy(c.vehicleName, v.vehicleName, sizeof c.vehicleName);
        c.pitStops = v.pitStops;
        c.penalties = v.penalties;
        changed |= ChangeBits::kVehicleContext;
      }
    }
    status.valid = 1;
    // This is set after every vehicle is copied, so the next reader recomputes headings for the
    // new count.
    headingsStale_ = true;

    const ScoringSessionState& host = report.state;
    // The whole record is built fresh each report and compared byte by byte with the stored one.
    // Only a difference replaces it and marks kSessionContext.
    SessionContextRecord session{};
    session.valid = 1;
    session.gamePhase = host.gamePhase;
    session.yellowFlagState = host.yellowFlagState;
    for (int sector = 1; sector <= 3; ++sector)
      session.sectorYellow[sector - 1] = host.sectorFlags[HostSectorFlagIndex(sector)];
    session.startLight = host.startLight;
    session.redLights = host.redLights;
    session.rain = host.rain;
    session.cloudDarkness = host.cloudDarkness;
    session.ambientTemperature = host.ambientTemperature;
    session.trackTemperature = host.trackTemperature;
    session.onPathWetness = host.onPathWetness;
    session.offPathWetness = host.offPathWetness;
    if (std::memcmp(&session, &race_.session, sizeof session) != 0) {
      race_.session = session;
      changed |= ChangeBits::kSessionContext;
    }

    // The host's text need not be terminated: at most kMaxResultsTextScan bytes are read.
    if (race_.AddResultsText(report.resultsText, RaceContext::kMaxResultsTextScan, report.currentTime))
      changed |= ChangeBits::kRaceControl;
    // A report that changes nothing marks nothing.
    if (changed) marks_.Mark(changed);
  }
  // The builder is started outside mutex_, so readers are not held up while it starts.
  if (newStrip && startBuilder_) startBuilder_(std::move(newStrip), newTrack);
}

void ScoringCapture::FillHeadings() {
  // The check keeps the atan2 work to once per report, however many readers ask.
  if (!headingsStale_) return;
  for (std::size_t i = 0; i < timing_.sessionStatus.vehicleCount; ++i)
    timing_.vehicleUpdates[i].heading = static_cast<float>(std::atan2(headingInputs_[i][0], headingInputs_[i][1]));
  headingsStale_ = false;
}

void ScoringCapture::ReadSnapshot(const RequestContext::SnapshotReader& reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  FillHeadings();
  reader(SnapshotView{&timing_.sessionInfo, &timing_.sessionStatus, timing_.vehicleUpdates.data(),
                      timing_.vehicleInfo.data()});
}

void ScoringCapture::ReadRaceContext(const RequestContext::RaceContextReader& reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries of race_.vehicles past the count are left from earlier reports. The count tells the
  // reader how many are current.
  reader(race_, timing_.sessionStatus.vehicleCount);
}

void ScoringCapture::CopyContextTo(RaceContext& copy) {
  std::lock_guard<std::mutex> lock(mutex_);
  copy.session = race_.session;
  // Only the current cars are copied, the first vehicleCount entries.
  copy.vehicles.assign(race_.vehicles.begin(), race_.vehicles.begin() + timing_.sessionStatus.vehicleCount);
  copy.messages = race_.messages;
  copy.nextSequence = race_.nextSequence;
}

std::shared_ptr<const TrackStrip> ScoringCapture::ReadyStrip() {
  std::shared_ptr<TrackStrip> strip;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    strip = strip_;
  }
  // Readiness is checked outside the lock. The shared pointer keeps the strip alive even if a
  // capture replaces strip_ in the meantime.
  if (strip && strip->IsReady()) return strip;
  return nullptr;
}

std::shared_ptr<TrackStrip> ScoringCapture::CurrentStrip() {
  std::lock_guard<std::mutex> lock(mutex_);
  return strip_;
}

void ScoringCapture::CopyTo(TimingData& copy) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Headings are filled first, so the copy matches what a reader would see.
  FillHeadings();
  copy.sessionInfo = timing_.sessionInfo;
  copy.sessionStatus = timing_.sessionStatus;
  copy.Grow(timing_.capacity);
  copy.vehicleInfo = timing_.vehicleInfo;
  copy.vehicleUpdates = timing_.vehicleUpdates;
}

}  // namespace circuitcast
