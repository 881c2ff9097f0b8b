#pragma once
// Copies the host's scoring reports into the timing snapshot and the race
// context that request handlers answer from, notices new sessions, a changed
// number of vehicles, a changed track and changed race context, and resets the
// per-session fields when the host says a session starts or ends.
//
// CaptureScoring and ResetSession run on the simulator's thread; ReadSnapshot,
// ReadyStrip and Marks are called by connection threads at the same time. One
// mutex serialises the capture against each handler's copy of the records.
// Created by the server's start and deleted by its stop, after every thread
// that could read it has ended.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ChangeMarks.h"
#include "RaceContext.h"
#include "RequestContext.h"
#include "TimingData.h"
#include "TrackStrip.h"
#include "host/ScoringReportV2.h"

namespace circuitcast {

class ScoringCapture {
 public:
  /// Starts the build of `strip`'s outline for `trackName` in the background.
  /// The builder keeps its own reference to the strip.
  using StartBuilder = std::function<void(std::shared_ptr<TrackStrip> strip, const std::string& trackName)>;

  explicit ScoringCapture(StartBuilder startBuilder);

  void CaptureScoring(const ScoringReportV2& report);
  /// `markChange`: stamp the session-changed mark (a session started).
  void ResetSession(bool markChange);

  /// Calls `reader` with the snapshot's records while the capture cannot change them.
  void ReadSnapshot(const RequestContext::SnapshotReader& reader);
  /// Calls `reader` with the race context and the snapshot's vehicle count, under the same mutex.
  void ReadRaceContext(const RequestContext::RaceContextReader& reader);
  /// The current strip when its outline is complete, else null.
  std::shared_ptr<const TrackStrip> ReadyStrip();
  /// The current strip, complete or not (null before the first report).
  std::shared_ptr<TrackStrip> CurrentStrip();

  ChangeMarks& Marks() { return marks_; }

  /// A copy of the snapshot's records, taken under the mutex (for tests and tools).
  void CopyTo(TimingData& copy);
  /// A copy of the race context's session record, cars and messages (for tests and tools).
  void CopyContextTo(RaceContext& copy);

 private:
  /// Under the mutex: the headings of the newest report, when a reader is
  /// the first to look at it.
  void FillHeadings();

  std::mutex mutex_;
  TimingData timing_;
  // Per car the two orientation components its heading comes from, and
  // whether the records' headings are older than them.
  std::array<std::array<float, 2>, TimingData::kMaxVehicles> headingInputs_{};
  bool headingsStale_ = false;
  RaceContext race_;
  std::shared_ptr<TrackStrip> strip_;
  ChangeMarks marks_;
  StartBuilder startBuilder_;
};

}  // namespace circuitcast
