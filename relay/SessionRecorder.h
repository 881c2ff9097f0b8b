#pragma once
// The relay's recording: turns every new sample into a row of the session's
// recording file, begins a new file when the session changes (another header,
// or time going back), and on the first sample after a start continues the
// file of the same session if one is there, handing each of its samples to
// `replay` first so the analytics are rebuilt from it. A write error ends the
// recording for the relay's life with one log line; serving goes on.
//
// Owned by the Relay; I/O thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "AnalyticsRowTracker.h"
#include "RaceContext.h"
#include "RaceAnalytics.h"
#include "RecordingWriter.h"
#include "RequestContext.h"
#include "TrackStrip.h"

namespace circuitcast {

class RelayLog;

class SessionRecorder {
 public:
  struct Options {
    std::filesystem::path dir;  // empty: record nothing
    double keepDays = 0.0;      // 0: no limit
    double keepGb = 0.0;        // 0: no limit
    std::int64_t maxPageCount = 0;  // a size limit per file in pages (tests)
  };
  using Replay = std::function<void(const SnapshotView&)>;

  SessionRecorder(Options options, RelayLog& log);
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  /// A new sample, received at Unix time `receivedMs` (ignored unless the
  /// server flags it valid: in a session). `replay` gets the
  /// samples of a recording that is continued, before this one is stored.
  /// `context` is the race context as the relay holds it (null while its
  /// upstream never answered it): what changed since the sample before is
  /// stored at that sample's time, as what a viewer was answered after it.
  void Sample(const SnapshotView& view, std::int64_t receivedMs, const Replay& replay,
              const RaceContext* context = nullptr);
  /// A complete outline of the session's track (stored now, or with the
  /// first sample of a file).
  void Track(std::shared_ptr<const TrackStrip> strip);
  /// What the analytics learned from the sample just recorded: the laps and
  /// pit stops new since, kept beside the samples so a seek needs no replay.
  void Analytics(const RaceAnalytics& analytics, double time);
  /// Closes the file (a clean end), storing first what changed of `context`
  /// since the last sample (null: nothing, as for a session that ended).
  void Close(const RaceContext* context = nullptr);

  bool Enabled() const { return !options_.dir.empty() && !stopped_; }
  /// The file being written, or empty.
  std::string CurrentPath() const { return writer_ ? writer_->Path() : std::string(); }
  const std::filesystem::path& Dir() const { return options_.dir; }

 private:
  bool Begin(const SnapshotView& view, std::int64_t receivedMs, const Replay& replay);
  void Stop(const std::string& why);

  Options options_;
  RelayLog& log_;
  std::unique_ptr<RecordingWriter> writer_;
  AnalyticsRowTracker rows_;  // of writer_'s file
  SessionInfoRecord header_{};
  std::shared_ptr<const TrackStrip> track_;
  bool checkedContinue_ = false;
  bool stopped_ = false;
};

}  // namespace circuitcast
