#pragma once
// Writes one session's recording: a SQLite file in WAL mode holding the
// session header, every identity list with the time it took effect, every
// sample as received (the open stretch as plain rows, closed stretches of
// kBlockSeconds as compressed blocks) and the track outline. Every Append is
// its own transaction, so a killed writer loses at most the sample it was
// writing. Any write error (a full disk included) is final: the writer says
// why once and refuses everything after.
//
// Not thread-safe; the relay's I/O thread owns it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AnalyticsRows.h"
#include "SampleBlock.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace circuitcast {

class RecordingWriter {
 public:
  /// The schema this program writes (PRAGMA user_version). 2: blocks in the
  /// field-wise layout (SampleBlock "CCB2"); 1 had only "CCB1" blocks and
  /// reads as before.
  static constexpr int kSchemaVersion = 2;
  /// The meta table's "format" value that marks a file as a recording.
  static constexpr const char* kFormat = "circuitcast-recording";
  /// Session seconds one compressed block spans at most (what a seek decodes).
  static constexpr double kBlockSeconds = 5.0;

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
  /// Stores the outline (replacing one stored before). False once failed.
  bool StoreTrack(const TrackStrip& strip);
  /// Folds the open stretch into a block and closes the file (clean end).
  void Close();

  bool Failed() const { return failed_; }
  /// Why the writer failed ("" while it has not).
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }
  bool HasTrack() const { return hasTrack_; }
  /// Session time of the last sample stored; negative before the first.
  double LastTime() const { return lastTime_; }

 private:
  RecordingWriter() = default;
  bool Prepare(std::string& error);
  bool Fail(const std::string& what);
  /// Moves the pending samples into one compressed block (inside a transaction).
  bool FoldPending();

  std::string path_;
  Options options_;
  SqliteDatabase db_;
  SqliteStatement begin_, commit_, rollback_;
  SqliteStatement insertPending_, selectPending_, deletePending_, insertBlock_, insertIdentities_;
  SqliteStatement replaceTrack_, updateLast_, replaceLap_, replaceStop_;
  std::vector<std::uint8_t> lastIdentities_;
  double lastTime_ = -1.0;
  double pendingFirst_ = -1.0;  // session time of the oldest pending sample
  bool hasTrack_ = false;
  bool failed_ = false;
  std::string error_;
};

}  // namespace circuitcast
