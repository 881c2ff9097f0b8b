#pragma once
// Writes one session's recording: a SQLite file in WAL mode holding the
// session header, every identity list with the time it took effect, every
// sample as received (closed stretches of kBlockSeconds as compressed blocks)
// and the track outline. The open stretch goes to a side file (SampleLog) with
// one write() a sample, so a killed writer loses at most the sample it was
// writing, and the caller's cost of a sample is little more than writing its
// bytes. Everything the database takes (a stretch of kBlockSeconds encoded as
// a block, identities, analytics rows, the outline) is done in order by the
// writer's own thread. There are two side files: at each fold the samples go
// on into the other one, and the fold empties the one it stored once its
// transaction is committed, so a sample is always in a side file or a block.
// Close folds the rest and deletes the side files, leaving one file.
// Any write error (a full disk included) is final: the writer says why once
// and refuses everything after (a failure of the writer's thread is seen by
// the next call).
//
// Not thread-safe: one thread (the relay's I/O thread) calls it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <span>
#include <string>
#include <vector>

#include "AnalyticsRows.h"
#include "RaceContext.h"
#include "SampleBlock.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace circuitcast {

class RecordingWriter {
 public:
  /// The schema this program writes (PRAGMA user_version). 4: the race
  /// context's tables (session_context, vehicle_context, race_control); 3: the open
  /// stretch in the side file (the `pending` table stays, empty);
  /// 2: blocks in the field-wise layout (SampleBlock "CCB2"), the open stretch
  /// as `pending` rows; 1 had only "CCB1" blocks. All read as before.
  static constexpr int kSchemaVersion = 4;
  /// The meta table's "format" value that marks a file as a recording.
  static constexpr const char* kFormat = "circuitcast-recording";
  /// Session seconds one compressed block spans at most (what a seek decodes:
  /// a minute of samples, the stretch the page asks for at a time, decodes in
  /// about a millisecond). Longer blocks pay the first sample, which nothing
  /// before it predicts, less often: 60 s takes about half the bytes of 5 s.
  static constexpr double kBlockSeconds = 60.0;

  struct Options {
    /// A database size limit in pages (0: none); tests use it for a full disk.
    std::int64_t maxPageCount = 0;
  };

  /// Creates the file at `path` (which must not exist) for a session that began
  /// at Unix time `startMs`. Null with the reason in `error`.
  static std::unique_ptr<RecordingWriter> Create(const std::string& path, const SessionInfoRecord& header,
                                                 std::int64_t startMs, std::string& error, Options options);
  static std::unique_ptr<RecordingWriter> Create(const std::string& path, const SessionInfoRecord& header,
                                                 std::int64_t startMs, std::string& error) {
    return Create(path, header, startMs, error, Options());
  }
  /// Opens an existing recording to continue it (its last identity list and
  /// sample time are read back). Null with the reason in `error`.
  static std::unique_ptr<RecordingWriter> Continue(const std::string& path, std::string& error, Options options);
  static std::unique_ptr<RecordingWriter> Continue(const std::string& path, std::string& error) {
    return Continue(path, error, Options());
  }
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  /// Stores one sample and, when they differ from the last stored, the
  /// identities in effect (`identities`: the sample's vehicleCount records). A
  /// sample not later than the last stored, or whose time is not a finite
  /// number, is skipped. False once failed.
  bool Append(const RecordedSample& sample, std::span<const VehicleInfoRecord> identities);
  /// Stores laps and pit stops the analytics derived, in one transaction. A
  /// row of the same driver and lap replaces the one stored before, so a stop
  /// is stored again as it completes and a relay that rebuilt its analytics
  /// may store them all again. False once failed.
  bool StoreAnalytics(std::span<const LapRow> laps, std::span<const StopRow> stops);
  /// Stores what of the race context changed since it was last stored (or
  /// since the file began; a continued file compares with what it holds): the
  /// session record, the cars' records and the race-control lines not stored
  /// yet, each at session time `time`. The relay passes the newest sample's
  /// time, so a row holds what a viewer was answered from that sample until
  /// the next one. False once failed.
  bool StoreContext(double time, std::int64_t receivedMs, const RaceContext& context);
  /// Stores the outline (replacing one stored before). False once failed.
  bool StoreTrack(const TrackStrip& strip);
  /// Folds the open stretch into a block and closes the file (clean end).
  void Close();

  bool Failed() const { return failed_; }
  /// Why the writer failed ("" while it has not).
  std::string Error() const;
  const std::string& Path() const { return path_; }
  bool HasTrack() const { return hasTrack_; }
  /// Session time of the last sample stored; negative before the first.
  double LastTime() const { return lastTime_; }

 private:
  RecordingWriter() = default;
  bool Prepare(std::string& error);
  /// Marks the writer failed with the database's reason and rolls back (on
  /// the writer's thread, or before it starts).
  bool Fail(const std::string& what);
  /// Moves the rows of a version-2 `pending` table into one compressed block
  /// (inside a transaction).
  bool FoldPending();
  /// Stores `samples` as one block in a transaction; false (not failed yet)
  /// when the database refused it.
  bool StoreBlock(const std::vector<RecordedSample>& samples);
  bool OpenLogs(std::string& error);
  /// Hands the open stretch to the writer's thread as a block, and the
  /// samples after it to the other side file when that one is free.
  void FoldOpen();
  /// Runs `job` on the writer's thread after the ones before it.
  void Post(std::function<void()> job);
  /// On the writer's thread: the laps and stops in one transaction.
  void WriteAnalytics(const std::vector<LapRow>& laps, const std::vector<StopRow>& stops);
  /// The writer's thread: runs the jobs until Close.
  void Run();

  std::string path_;
  Options options_;
  SqliteDatabase db_;
  SqliteStatement begin_, commit_, rollback_;
  SqliteStatement insertPending_, selectPending_, deletePending_, insertBlock_, insertIdentities_;
  SqliteStatement replaceTrack_, updateLast_, replaceLap_, replaceStop_;
  SqliteStatement insertSessionContext_, insertVehicleContext_, insertRaceControl_;
  std::vector<std::uint8_t> lastIdentities_;
  // The race context as last stored (read back by Continue).
  bool haveSessionContext_ = false;
  SessionContextRecord lastSessionContext_{};
  bool haveVehicleContext_ = false;
  std::vector<std::uint8_t> lastVehicleContext_;  // trailing empty records cut
  std::deque<std::pair<std::uint32_t, std::string>> lastLines_;  // the newest lines stored
  double lastTime_ = -1.0;
  std::vector<RecordedSample> open_;  // the open stretch, also in side file log_
  int logFds_[2] = {-1, -1};
  int log_ = 0;                       // the side file samples go to
  std::atomic<bool> logBusy_[2] = {false, false};  // holds samples of a fold not yet stored
  std::vector<std::uint8_t> logBuffer_;
  bool hasTrack_ = false;
  std::atomic<bool> failed_ = false;
  mutable std::mutex mutex_;          // guards error_ and the jobs
  std::string error_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace circuitcast
