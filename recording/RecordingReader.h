#pragma once
// Reads a recording file: its summary, the state at any session time (the
// newest sample at or before it, with the identities then in effect), every
// sample in order (to rebuild the analytics) and the outline. A file that is
// not a recording, is truncated or corrupt, or has a newer schema is refused
// with an error that names the file and what is wrong; nothing in a file can
// make the reader read outside its buffers.
//
// Opens the file read-only; a file being written is read with its side file
// (SampleLog) as it was on opening. Not thread-safe (one thread per reader).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "AnalyticsRows.h"
#include "RaceContext.h"
#include "SampleBlock.h"
#include "SqliteDatabase.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace circuitcast {

class RecordingReader {
 public:
  struct Summary {
    std::string track;
    std::int32_t sessionNumber = 0;
    std::string kind;             // "race", "practice", ...
    SessionInfoRecord header{};
    std::int64_t startMs = 0;     // Unix time the session began
    double firstTime = -1.0;      // session time of the first sample; negative without samples
    double lastTime = -1.0;
    std::size_t cars = 0;         // drivers named in the recording
    bool analytics = false;       // holds lap and stop rows (schema 2 on)
    bool context = false;         // has the race context's tables (schema 4 on)
  };

  /// Every stored change of the race context, in the order stored; `time` is
  /// the session time of the sample it was answered after.
  struct ContextRows {
    struct Session {
      double time = 0.0;
      SessionContextRecord record{};
    };
    struct Vehicles {
      double time = 0.0;
      std::vector<VehicleContextRecord> records;  // the cars', empty ones after the last cut
    };
    struct Line {
      double time = 0.0;
      RaceControlMessage message;
    };
    std::vector<Session> sessions;
    std::vector<Vehicles> vehicles;
    std::vector<Line> lines;
  };

  /// One moment: the sample and the identities in effect at its time.
  struct State {
    RecordedSample sample;
    std::vector<VehicleInfoRecord> identities;
  };

  /// Opens `path`; null with "<path>: <what is wrong>" in `error`.
  static std::unique_ptr<RecordingReader> Open(const std::string& path, std::string& error);

  const Summary& Info() const { return summary_; }
  const std::string& Path() const { return path_; }

  /// The newest sample at or before `time`; false with the reason in `error`
  /// (a time before the first sample, or a damaged file).
  bool StateAt(double time, State& state, std::string& error);

  using SampleVisitor = std::function<void(const RecordedSample&, std::span<const VehicleInfoRecord>)>;
  /// Calls `visit` with every sample in time order and the identities then in
  /// effect; false with the reason when the file turns out damaged.
  bool ForEachSample(const SampleVisitor& visit, std::string& error);
  /// As ForEachSample, only the samples of session time `from` <= t < `to`;
  /// reads only the blocks that can hold them.
  bool ForEachSampleBetween(double from, double to, const SampleVisitor& visit, std::string& error);

  /// The laps completed and pit stops begun at or before `time`, as the
  /// analytics knew them then: a stop's exit and time lost only once they
  /// were known. Laps in time order, stops by entry. Empty lists for a file
  /// without the rows (Info().analytics false). False with the reason when
  /// the file turns out damaged. The rows are read on the first call; later
  /// ones take them from memory (a file still being written is seen as it
  /// was then).
  bool AnalyticsAt(double time, std::vector<LapRow>& laps, std::vector<StopRow>& stops, std::string& error);

  /// The stored race context, read on the first call (a file still being
  /// written is seen as it was then); empty for a file without it. Null with
  /// the reason when the file turns out damaged.
  const ContextRows* Context(std::string& error);
  /// The race context a relay held at session time `time`: the newest session
  /// and car records stored at or before it (the cars' list a full field long,
  /// cleared past the cars, as a relay holds it) and the race-control lines a
  /// relay keeps, as it kept them then. False with `error` empty when none was
  /// stored by then (the upstream had not answered, or an older file); false
  /// with the reason when the file turns out damaged.
  bool ContextAt(double time, RaceContext& context, std::string& error);

  /// The stored outline, ready; false when there is none (`error` empty) or it
  /// is damaged (`error` says so).
  bool ReadTrack(TrackStrip& strip, std::string& error);

 private:
  RecordingReader() = default;
  bool Load(std::string& error);
  bool LoadIdentities(std::string& error);
  /// The identity list in effect at `time` (the last one set at or before it).
  const std::vector<VehicleInfoRecord>& IdentitiesAt(double time) const;
  std::string Damaged(const std::string& what) const;

  std::string path_;
  SqliteDatabase db_;
  Summary summary_;
  struct IdentityList {
    double time = 0.0;
    std::vector<VehicleInfoRecord> records;
  };
  std::vector<IdentityList> identities_;  // in time order
  // The side file's samples newer than every stored one, as read on opening,
  // in time order.
  std::vector<RecordedSample> open_;

  bool LoadAnalytics(std::string& error);
  struct StoredStop {
    std::string driver;
    std::int32_t lap = 0;
    double entryTime = 0.0;
    std::optional<double> exitTime;
    std::int32_t exitLap = 0;
    std::optional<double> timeLost;
    double lossKnownAt = 0.0;
  };
  bool LoadContext(std::string& error);
  bool contextLoaded_ = false;
  ContextRows context_;

  bool analyticsLoaded_ = false;
  std::vector<LapRow> laps_;        // in time order
  std::vector<double> lapTimes_;    // their times, for the search
  std::vector<StoredStop> stops_;   // in entry order
};

}  // namespace circuitcast
