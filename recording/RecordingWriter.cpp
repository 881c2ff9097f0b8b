/*
 * Writes a recording as an SQLite database that readers can open while it grows. Create builds a
 * new file with its schema, meta rows and session header; Continue reopens a file of schema 1 to
 * 4, upgrades it and turns leftover pending rows and side-file samples into a block. Append writes
 * each sample to one of two side files and gathers it in an open stretch; once a stretch spans
 * kBlockSeconds it is posted as a block to the worker thread, which runs every database job in
 * posting order. Identities are stored before their sample; context, laps, stops and the outline
 * are only posted. After the first failure later jobs are dropped and the side files are kept;
 * Close folds the last stretch, joins the worker and, after a clean run, removes the side files.
 */
#include "RecordingWriter.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

// The side files hold raw bytes: never a text mode's line-end translation (a
// C library that has one defines O_BINARY), and no handle passed to children.
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

#include "SampleLog.h"
#include "WireText.h"

namespace circuitcast {

namespace {

// The schema of version 3 (the tables of version 1; version 2 changed the
// blocks' layout, version 3 moved the open stretch to the side file, leaving
// `pending` empty); docs/RECORDING.md describes every column.
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE session(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  track TEXT NOT NULL, number INTEGER NOT NULL, kind TEXT NOT NULL,
  end_time REAL NOT NULL, max_laps INTEGER NOT NULL, lap_distance REAL NOT NULL,
  start_unix_ms INTEGER NOT NULL, last_time REAL, header BLOB NOT NULL);
CREATE TABLE identities(
  id INTEGER PRIMARY KEY, time REAL NOT NULL, received_unix_ms INTEGER NOT NULL,
  count INTEGER NOT NULL, records BLOB NOT NULL);
CREATE TABLE blocks(
  id INTEGER PRIMARY KEY, first_time REAL NOT NULL, last_time REAL NOT NULL,
  samples INTEGER NOT NULL, data BLOB NOT NULL);
CREATE INDEX blocks_by_time ON blocks(first_time);
CREATE TABLE pending(
  id INTEGER PRIMARY KEY, time REAL NOT NULL, received_unix_ms INTEGER NOT NULL, sample BLOB NOT NULL);
CREATE TABLE track(
  id INTEGER PRIMARY KEY CHECK (id = 1), name TEXT NOT NULL, bounds BLOB NOT NULL, segments BLOB NOT NULL);
PRAGMA user_version = 4;
)sql";

// What the analytics derived (new in version 2; a continued version-1 file
// gets them too).
constexpr const char* kAnalyticsSchema = R"sql(
CREATE TABLE IF NOT EXISTS laps(
  id INTEGER PRIMARY KEY, time REAL NOT NULL, driver TEXT NOT NULL, lap INTEGER NOT NULL,
  lap_time REAL, sector1 REAL, sector2 REAL, sector3 REAL, out_lap INTEGER NOT NULL, in_lap INTEGER NOT NULL,
  place INTEGER NOT NULL, gap REAL NOT NULL, laps_behind INTEGER NOT NULL, UNIQUE(driver, lap));
CREATE INDEX IF NOT EXISTS laps_by_time ON laps(time);
CREATE TABLE IF NOT EXISTS stops(
  id INTEGER PRIMARY KEY, driver TEXT NOT NULL, lap INTEGER NOT NULL, entry_time REAL NOT NULL,
  exit_time REAL, exit_lap INTEGER NOT NULL, time_lost REAL, loss_known_time REAL, UNIQUE(driver, lap));
CREATE INDEX IF NOT EXISTS stops_by_time ON stops(entry_time);
)sql";

// The race context (new in version 4; a continued older file gets them too):
// each change with the session time of the sample it was answered after.
constexpr const char* kContextSchema = R"sql(
CREATE TABLE IF NOT EXISTS session_context(
  id INTEGER PRIMARY KEY, time REAL NOT NULL, received_unix_ms INTEGER NOT NULL, record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS vehicle_context(
  id INTEGER PRIMARY KEY, time REAL NOT NULL, received_unix_ms INTEGER NOT NULL,
  count INTEGER NOT NULL, records BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS race_control(
  id INTEGER PRIMARY KEY, time REAL NOT NULL, received_unix_ms INTEGER NOT NULL,
  sequence INTEGER NOT NULL, session_time REAL, text BLOB NOT NULL);
)sql";

static_assert(RecordingWriter::kSchemaVersion == 4, "kSchema sets user_version 4");

// Lines remembered as stored, to tell a line the relay holds from a new one:
// more than a relay keeps, so none it still holds is stored twice.
constexpr std::size_t kLinesRemembered = 2 * RaceContext::kMaxMessagesKept;

// The cars' records without the empty ones after the last car (a relay holds
// a full field's worth, cleared past the cars it was answered).
std::vector<std::uint8_t> VehicleContextBytes(const std::vector<VehicleContextRecord>& vehicles) {
  // Only trailing records that match a value-initialised record byte for byte are trimmed. For
  // example, a 40-slot field with 18 cars answered keeps 18 records, 18 *
  // sizeof(VehicleContextRecord) bytes. An empty record before the last car stays, so every car
  // keeps its position.
  std::size_t count = vehicles.size();
  static const VehicleContextRecord kEmpty{};
  while (count > 0 && std::memcmp(&vehicles[count - 1], &kEmpty, sizeof kEmpty) == 0) --count;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(vehicles.data());
  return std::vector<std::uint8_t>(bytes, bytes + count * sizeof(VehicleContextRecord));
}

// Views an object's raw bytes for binding as a blob; the object must live until the statement has
// run.
std::span<const std::uint8_t> Bytes(const void* data, std::size_t size) {
  return {static_cast<const std::uint8_t*>(data), size};
}

}  // namespace

// Destruction finishes the recording as an explicit Close does: the open stretch is folded, the
// worker joined and the statements finalized.
RecordingWriter::~RecordingWriter() { Close(); }

std::unique_ptr<RecordingWriter> RecordingWriter::Create(const std::string& path, const SessionInfoRecord& header,
                                                         std::int64_t startMs, std::string& error, Options options) {
  std::error_code ec;
  // Refuses an existing path, so a recording is never written over. When the check itself fails,
  // exists returns false and creation goes on to Open.
  if (std::filesystem::exists(path, ec)) {
    error = "the file exists already";
    return nullptr;
  }
  std::unique_ptr<RecordingWriter> writer(new RecordingWriter());
  writer->path_ = path;
  writer->options_ = options;
  if (!writer->db_.Open(path, SqliteDatabase::Mode::kCreate, error)) return nullptr;
  // WAL lets readers open the file while it is being written. The schema, the meta rows and the
  // session row are written in one transaction that commits below.
  if (!writer->db_.Exec("PRAGMA page_size = 1024; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", error) ||
      !writer->db_.Exec("BEGIN", error) || !writer->db_.Exec(kSchema, error) ||
      !writer->db_.Exec(kAnalyticsSchema, error) || !writer->db_.Exec(kContextSchema, error)) {
    return nullptr;
  }
  SqliteStatement meta;
  if (!meta.Prepare(writer->db_, "INSERT INTO meta(key, value) VALUES (?1, ?2)", error)) return nullptr;
  // Creation time on the wall clock, which is distinct from startMs, the session's own start
  // passed in by the caller.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // The format name and the schema version identify the file as a recording for a reader; the
  // schema row is rewritten when Continue upgrades a file.
  const std::pair<const char*, std::string> rows[] = {
      {"format", kFormat}, {"schema", std::to_string(kSchemaVersion)}, {"created_unix_ms", std::to_string(now)}};
  for (const auto& [key, value] : rows) {
    meta.Bind(1, std::string_view(key));
    meta.Bind(2, std::string_view(value));
    if (!meta.Run()) {
      error = writer->db_.LastError();
      return nullptr;
    }
  }
  SqliteStatement session;
  if (!session.Prepare(writer->db_,
                       "INSERT INTO session(id, track, number, kind, end_time, max_laps, lap_distance, "
                       "start_unix_ms, last_time, header) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8)",
                       error))
    return nullptr;
  // These columns repeat header fields for queries; the header itself is stored whole as a blob
  // below, so every field survives. The kind is derived from the session number.
  session.Bind(1, std::string_view(WireText::Name(header.trackName, sizeof header.trackName)));
  session.Bind(2, static_cast<std::int64_t>(header.sessionNumber));
  session.Bind(3, std::string_view(WireText::SessionKind(header.sessionNumber)));
  session.Bind(4, static_cast<double>(header.endTime));
  session.Bind(5, static_cast<std::int64_t>(header.maxLaps));
  session.Bind(6, static_cast<double>(header.lapDistance));
  session.Bind(7, startMs);
  session.Bind(8, Bytes(&header, sizeof header));
  if (!session.Run() || !writer->db_.Exec("COMMIT", error)) {
    if (error.empty()) error = writer->db_.LastError();
    return nullptr;
  }
  // Statements are prepared only after COMMIT, and the side files are opened (and emptied) last.
  // The worker starts only after both, so no job can run before every statement exists.
  if (!writer->Prepare(error) || !writer->OpenLogs(error)) return nullptr;
  writer->thread_ = std::thread(&RecordingWriter::Run, writer.get());
  return writer;
}

std::unique_ptr<RecordingWriter> RecordingWriter::Continue(const std::string& path, std::string& error,
                                                           Options options) {
  std::unique_ptr<RecordingWriter> writer(new RecordingWriter());
  writer->path_ = path;
  writer->options_ = options;
  if (!writer->db_.Open(path, SqliteDatabase::Mode::kReadWrite, error)) return nullptr;
  if (!writer->db_.Exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", error)) return nullptr;
  SqliteStatement version;
  if (!version.Prepare(writer->db_, "PRAGMA user_version", error)) return nullptr;
  // Version 0 (an SQLite file never stamped) and anything newer than this writer are refused, so a
  // version-5 file, for example, is left untouched.
  if (version.Next() != SqliteStatement::Step::kRow || version.Int(0) < 1 || version.Int(0) > kSchemaVersion) {
    error = "not a recording of schema version 1 to " + std::to_string(kSchemaVersion);
    return nullptr;
  }
  const bool older = version.Int(0) < kSchemaVersion;
  version.Finalize();
  // Blocks of the current layout and a side file are about to join an older
  // file: it says so, so a program that reads only the older layout refuses
  // it by its version.
  if (older && (!writer->db_.Exec("BEGIN", error) || !writer->db_.Exec(kAnalyticsSchema, error) ||
                !writer->db_.Exec(kContextSchema, error) ||
                !writer->db_.Exec("PRAGMA user_version = 4; UPDATE meta SET value = '4' WHERE key = 'schema'; COMMIT;",
                                  error)))
    return nullptr;
  static_assert(kSchemaVersion == 4, "the upgrade above sets version 4");
  // The context as last stored, so only what changed while the relay was
  // away is stored again.
  {
    SqliteStatement session, vehicles, lines;
    // Each query reads only the newest rows: one session record, one cars' list and, in descending
    // id, at most kLinesRemembered race-control lines.
    if (!session.Prepare(writer->db_, "SELECT record FROM session_context ORDER BY id DESC LIMIT 1", error) ||
        !vehicles.Prepare(writer->db_, "SELECT records FROM vehicle_context ORDER BY id DESC LIMIT 1", error) ||
        !lines.Prepare(writer->db_, "SELECT sequence, text FROM race_control ORDER BY id DESC LIMIT ?1", error))
      return nullptr;
    // A record blob of the wrong size is ignored, so the next StoreContext stores the session
    // context again rather than compare against a malformed record.
    if (session.Next() == SqliteStatement::Step::kRow && session.Blob(0).size() == sizeof(SessionContextRecord)) {
      std::memcpy(&writer->lastSessionContext_, session.Blob(0).data(), sizeof(SessionContextRecord));
      writer->haveSessionContext_ = true;
    }
    // Kept as the trimmed bytes that were stored, which is the same form StoreContext builds with
    // VehicleContextBytes and compares against.
    if (vehicles.Next() == SqliteStatement::Step::kRow) {
      const auto blob = vehicles.Blob(0);
      writer->lastVehicleContext_.assign(blob.begin(), blob.end());
      writer->haveVehicleContext_ = true;
    }
    lines.Bind(1, static_cast<std::int64_t>(kLinesRemembered));
    while (lines.Next() == SqliteStatement::Step::kRow) {
      const auto text = lines.Blob(1);
      // Rows arrive newest first, so emplace_front leaves lastLines_ oldest first: the order in
      // which StoreContext appends and trims from the front.
      writer->lastLines_.emplace_front(static_cast<std::uint32_t>(lines.Int(0)), std::string(text.begin(), text.end()));
    }
  }
  SqliteStatement last;
  // The newest stored identity bytes, which Append compares against. An empty table leaves them
  // empty, so the first non-empty list handed to Append is stored.
  if (!last.Prepare(writer->db_, "SELECT records FROM identities ORDER BY id DESC LIMIT 1", error)) return nullptr;
  if (last.Next() == SqliteStatement::Step::kRow) {
    const auto blob = last.Blob(0);
    writer->lastIdentities_.assign(blob.begin(), blob.end());
  }
  last.Finalize();
  SqliteStatement times;
  // Resumes after the newest time held in blocks or in pending rows, so Append skips every sample
  // that is not later than what the file already holds.
  if (!times.Prepare(writer->db_,
                     "SELECT (SELECT MAX(last_time) FROM blocks), (SELECT MAX(time) FROM pending), "
                     "(SELECT COUNT(*) FROM pending), (SELECT COUNT(*) FROM track)",
                     error))
    return nullptr;
  if (times.Next() != SqliteStatement::Step::kRow) {
    error = writer->db_.LastError();
    return nullptr;
  }
  if (!times.IsNull(0)) writer->lastTime_ = times.Real(0);
  if (!times.IsNull(1) && times.Real(1) > writer->lastTime_) writer->lastTime_ = times.Real(1);
  // Pending rows exist only in a file whose open stretch was kept in the database; the track count
  // tells whether an outline is stored already.
  const bool pendingRows = times.Int(2) > 0;
  writer->hasTrack_ = times.Int(3) > 0;
  times.Finalize();
  // Prepared only now, because some statements name the laps and context tables, which an older
  // file gets only from the upgrade above.
  if (!writer->Prepare(error)) return nullptr;
  // A version-2 file's open stretch becomes a block now, so the file has one
  // open stretch: the side file's.
  if (pendingRows) {
    // One transaction moves every pending row into a block and deletes the rows; on failure
    // rollback_ undoes both, after LastError has been read.
    if (!writer->begin_.Run() || !writer->FoldPending() || !writer->commit_.Run()) {
      error = "cannot fold its open stretch: " + writer->db_.LastError();
      writer->rollback_.Run();
      return nullptr;
    }
  }
  // What the side files kept after the last block (a kill, or a full disk)
  // becomes a block too; what a fold stored already is skipped by its time.
  std::vector<RecordedSample> kept;
  // The time check drops whatever blocks or pending rows hold already, and any sample not later
  // than the one before it. For example, after a fold up to 812.4 s, side-file samples at 810.0
  // and 812.4 are skipped and the one at 812.6 is kept.
  for (RecordedSample& sample : SampleLog::ReadAll(path)) {
    const double time = sample.status.currentTime;
    if (time <= writer->lastTime_) continue;
    writer->lastTime_ = time;
    kept.push_back(std::move(sample));
  }
  if (!kept.empty() && !writer->StoreBlock(kept)) {
    error = "cannot store what its side files kept: " + writer->db_.LastError();
    // StoreBlock leaves its transaction open when it fails; it is rolled back here, once the
    // database's reason is in `error`.
    writer->rollback_.Run();
    return nullptr;
  }
  // Opened only now, because O_TRUNC empties the side files whose samples were just stored as a
  // block.
  if (!writer->OpenLogs(error)) return nullptr;
  writer->thread_ = std::thread(&RecordingWriter::Run, writer.get());
  return writer;
}

bool RecordingWriter::Prepare(std::string& error) {
  // max_page_count caps the database's size in pages; an insert past the cap fails the job that
  // makes it, and that failure stops the recording.
  if (options_.maxPageCount > 0 &&
      !db_.Exec(("PRAGMA max_page_count = " + std::to_string(options_.maxPageCount)).c_str(), error))
    return false;
  // BEGIN IMMEDIATE takes the write lock when each transaction begins, not at its first write.
  return begin_.Prepare(db_, "BEGIN IMMEDIATE", error) && commit_.Prepare(db_, "COMMIT", error) &&
         rollback_.Prepare(db_, "ROLLBACK", error) &&
         insertPending_.Prepare(db_, "INSERT INTO pending(time, received_unix_ms, sample) VALUES (?1, ?2, ?3)",
                                error) &&
         selectPending_.Prepare(db_, "SELECT received_unix_ms, sample FROM pending ORDER BY id", error) &&
         deletePending_.Prepare(db_, "DELETE FROM pending", error) &&
         insertBlock_.Prepare(db_,
                              "INSERT INTO blocks(first_time, last_time, samples, data) VALUES (?1, ?2, ?3, ?4)",
                              error) &&
         insertIdentities_.Prepare(
             db_, "INSERT INTO identities(time, received_unix_ms, count, records) VALUES (?1, ?2, ?3, ?4)", error) &&
         replaceTrack_.Prepare(
             db_, "INSERT OR REPLACE INTO track(id, name, bounds, segments) VALUES (1, ?1, ?2, ?3)", error) &&
         updateLast_.Prepare(db_, "UPDATE session SET last_time = ?1 WHERE id = 1", error) &&
         replaceLap_.Prepare(db_,
                             "INSERT OR REPLACE INTO laps(time, driver, lap, lap_time, sector1, sector2, sector3, "
                             "out_lap, in_lap, place, gap, laps_behind) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                             error) &&
         replaceStop_.Prepare(db_,
                              "INSERT OR REPLACE INTO stops(driver, lap, entry_time, exit_time, exit_lap, time_lost, "
                              "loss_known_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                              error) &&
         insertSessionContext_.Prepare(
             db_, "INSERT INTO session_context(time, received_unix_ms, record) VALUES (?1, ?2, ?3)", error) &&
         insertVehicleContext_.Prepare(
             db_, "INSERT INTO vehicle_context(time, received_unix_ms, count, records) VALUES (?1, ?2, ?3, ?4)",
             error) &&
         insertRaceControl_.Prepare(db_,
                                    "INSERT INTO race_control(time, received_unix_ms, sequence, session_time, text) "
                                    "VALUES (?1, ?2, ?3, ?4, ?5)",
                                    error);
}

namespace {

// An absent value becomes NULL, so a lap without a time stays distinct from one of 0.
void BindOptional(SqliteStatement& statement, int index, const std::optional<float>& value) {
  if (value)
    statement.Bind(index, static_cast<double>(*value));
  else
    statement.BindNull(index);
}

}  // namespace

// The spans are copied into the job, which runs later on the worker. True means queued, not
// stored: a write failure shows up later through Error().
bool RecordingWriter::StoreAnalytics(std::span<const LapRow> lapRows, std::span<const StopRow> stopRows) {
  if (failed_ || !db_.IsOpen()) return false;
  if (lapRows.empty() && stopRows.empty()) return true;
  Post([this, laps = std::vector<LapRow>(lapRows.begin(), lapRows.end()),
        stops = std::vector<StopRow>(stopRows.begin(), stopRows.end())] { WriteAnalytics(laps, stops); });
  return true;
}

// Runs on the worker thread. INSERT OR REPLACE, keyed by UNIQUE(driver, lap), lets a later row
// replace one already stored; a stop first written without its exit is written again once its exit
// and time lost are known.
void RecordingWriter::WriteAnalytics(const std::vector<LapRow>& laps, const std::vector<StopRow>& stops) {
  if (!begin_.Run()) {
    Fail("cannot begin a transaction");
    return;
  }
  for (const LapRow& row : laps) {
    const LapRecord& lap = row.lap;
    replaceLap_.Bind(1, static_cast<double>(lap.sessionTime));
    replaceLap_.Bind(2, std::string_view(row.driver));
    replaceLap_.Bind(3, static_cast<std::int64_t>(lap.lap));
    BindOptional(replaceLap_, 4, lap.lapTime);
    BindOptional(replaceLap_, 5, lap.sector1);
    BindOptional(replaceLap_, 6, lap.sector2);
    BindOptional(replaceLap_, 7, lap.sector3);
    replaceLap_.Bind(8, static_cast<std::int64_t>(lap.beganInPits));
    replaceLap_.Bind(9, static_cast<std::int64_t>(lap.endedInPits));
    replaceLap_.Bind(10, static_cast<std::int64_t>(lap.place));
    replaceLap_.Bind(11, static_cast<double>(lap.gapToLeader));
    replaceLap_.Bind(12, static_cast<std::int64_t>(lap.lapsBehindLeader));
    if (!replaceLap_.Run()) {
      Fail("cannot write a lap");
      return;
    }
  }
  for (const StopRow& row : stops) {
    const PitStop& stop = row.stop;
    replaceStop_.Bind(1, std::string_view(row.driver));
    replaceStop_.Bind(2, static_cast<std::int64_t>(stop.lap));
    replaceStop_.Bind(3, static_cast<double>(stop.entryTime));
    BindOptional(replaceStop_, 4, stop.exitTime);
    replaceStop_.Bind(5, static_cast<std::int64_t>(stop.exitLap));
    BindOptional(replaceStop_, 6, stop.timeLost);
    // loss_known_time is set only together with a time lost, so a reader can hide the loss before
    // the moment it became known.
    if (stop.timeLost)
      replaceStop_.Bind(7, row.lossKnownAt);
    else
      replaceStop_.BindNull(7);
    if (!replaceStop_.Run()) {
      Fail("cannot write a pit stop");
      return;
    }
  }
  if (!commit_.Run()) Fail("cannot commit");
}

// Only the first failure is recorded and rolled back; later calls just return false, which fits
// both `Run() || Fail(...)` and returning Fail's result.
bool RecordingWriter::Fail(const std::string& what) {
  if (!failed_) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      error_ = what + ": " + db_.LastError();
    }
    failed_ = true;
    rollback_.Run();
  }
  return false;
}

// Locked because the worker thread sets error_ while the owner's thread may read it.
std::string RecordingWriter::Error() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

// The worker is notified after the lock is released, so on waking it can take the mutex at once.
void RecordingWriter::Post(std::function<void()> job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

// Jobs run one at a time in posting order, so a block, its identities and the analytics reach the
// database in the order they were posted. The loop ends only when stopping_ is set and the queue
// is empty.
void RecordingWriter::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // An empty queue here means stopping_ is set: every job posted before Close is run, or
      // dropped after a failure.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // After a failure the rest is dropped: the side files keep its samples.
    if (!failed_) job();
  }
}

// Runs inside the caller's transaction. Every pending row is read in id order and decoded with its
// receipt time, and all of them are stored as one block; a row that cannot be decoded fails the
// whole fold and leaves the rows in place.
bool RecordingWriter::FoldPending() {
  std::vector<RecordedSample> samples;
  for (;;) {
    const SqliteStatement::Step step = selectPending_.Next();
    if (step == SqliteStatement::Step::kDone) break;
    if (step == SqliteStatement::Step::kError) return false;
    RecordedSample sample;
    if (!SampleBlock::FromRaw(selectPending_.Blob(1), selectPending_.Int(0), sample)) {
      // Reset so that selectPending_ can be stepped from its first row again.
      selectPending_.Reset();
      return false;
    }
    samples.push_back(std::move(sample));
  }
  if (samples.empty()) return true;
  const std::vector<std::uint8_t> data = SampleBlock::Encode(samples);
  // Encode signals failure with empty data.
  if (data.empty()) return false;
  insertBlock_.Bind(1, static_cast<double>(samples.front().status.currentTime));
  insertBlock_.Bind(2, static_cast<double>(samples.back().status.currentTime));
  insertBlock_.Bind(3, static_cast<std::int64_t>(samples.size()));
  insertBlock_.Bind(4, std::span<const std::uint8_t>(data));
  return insertBlock_.Run() && deletePending_.Run();
}

bool RecordingWriter::OpenLogs(std::string& error) {
  // Emptied: what they held is in blocks now (a file of the same name
  // deleted before may have left its own).
  for (int index : {0, 1}) {
    const std::string logPath = SampleLog::PathOf(path_, index);
    // O_APPEND puts each write at the end of the file, so after the worker's ftruncate empties it,
    // the next record starts at offset 0 again.
    logFds_[index] = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_BINARY, 0644);
    if (logFds_[index] < 0) {
      error = "cannot open its side file " + logPath + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Inserts the block and raises session.last_time in one transaction, so both change together or
// neither does. Runs on the worker, or from Continue before the worker starts.
bool RecordingWriter::StoreBlock(const std::vector<RecordedSample>& samples) {
  const std::vector<std::uint8_t> data = SampleBlock::Encode(samples);
  if (data.empty() || !begin_.Run()) return false;
  const double last = samples.back().status.currentTime;
  insertBlock_.Bind(1, static_cast<double>(samples.front().status.currentTime));
  insertBlock_.Bind(2, last);
  insertBlock_.Bind(3, static_cast<std::int64_t>(samples.size()));
  insertBlock_.Bind(4, std::span<const std::uint8_t>(data));
  updateLast_.Bind(1, last);
  // On failure the caller rolls back, once it has the database's reason.
  return insertBlock_.Run() && updateLast_.Run() && commit_.Run();
}

// Samples go to side file log_. If the other file is free, writing switches to it and this one is
// marked busy; the job stores the block, empties the file the block came from and frees it again.
// If the other file is still busy, emptied stays -1 and the current file keeps growing, holding
// this block's samples along with later ones.
void RecordingWriter::FoldOpen() {
  if (open_.empty()) return;
  // The side file can be emptied once the block is stored only if no sample
  // after the block goes to it: they go to the other one when that is empty.
  int emptied = -1;
  if (!logBusy_[1 - log_]) {
    emptied = log_;
    logBusy_[log_] = true;
    log_ = 1 - log_;
  }
  // open_ is moved into the job, so Append can begin a new stretch while the worker stores this
  // one.
  Post([this, samples = std::move(open_), emptied] {
    if (!StoreBlock(samples)) {
      Fail("cannot write a sample block");
      return;
    }
    if (emptied < 0) return;
    // An empty side file holds no samples that a block already has; when the truncate fails, the
    // recording stops like a database failure.
    if (::ftruncate(logFds_[emptied], 0) != 0) {
      const std::string why = std::strerror(errno);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        error_ = "cannot empty a side file: " + why;
      }
      failed_ = true;
      return;
    }
    logBusy_[emptied] = false;
  });
  open_.clear();
}

// True for a sample that is skipped; false only once the recording has failed or the database is
// closed.
bool RecordingWriter::Append(const RecordedSample& sample, std::span<const VehicleInfoRecord> identities) {
  if (failed_ || !db_.IsOpen()) return false;
  const double time = sample.status.currentTime;
  // A time that is not a number cannot be ordered or stored (SQLite keeps
  // NaN as NULL): such a sample is skipped like one that is not later.
  if (!std::isfinite(time) || time <= lastTime_) return true;
  // The stretch is folded before the first sample that would make it span kBlockSeconds. If
  // kBlockSeconds were 60, a stretch that began at 100.0 would be folded before a sample at 160.0,
  // which then starts the next stretch.
  if (!open_.empty() && time - open_.front().status.currentTime >= kBlockSeconds) FoldOpen();
  // Compared by raw bytes with the last list stored; any change, including a shorter list or an
  // empty one, is stored with this sample's time.
  const auto idBytes = Bytes(identities.data(), identities.size() * sizeof(VehicleInfoRecord));
  if (idBytes.size() != lastIdentities_.size() ||
      (!idBytes.empty() && std::memcmp(idBytes.data(), lastIdentities_.data(), idBytes.size()) != 0)) {
    lastIdentities_.assign(idBytes.begin(), idBytes.end());
    // Stored before the sample reaches its side file, so a reader never sees
    // a sample without the identities it came with. They change rarely: the
    // wait (behind at most a block being stored) is rare too.
    auto stored = std::make_shared<std::promise<bool>>();
    std::future<bool> done = stored->get_future();
    Post([this, stored, time, receivedMs = sample.receivedMs, count = identities.size(), bytes = lastIdentities_] {
      insertIdentities_.Bind(1, time);
      insertIdentities_.Bind(2, receivedMs);
      insertIdentities_.Bind(3, static_cast<std::int64_t>(count));
      insertIdentities_.Bind(4, std::span<const std::uint8_t>(bytes));
      stored->set_value(insertIdentities_.Run() || Fail("cannot write the identities"));
    });
    // A job skipped after a failure never answers: the failure is the answer.
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      if (failed_) return false;
    // False here means the insert failed, and Fail has already recorded why.
    if (!done.get()) return false;
  }
  // The record is built in a buffer that is reused for every sample, then sent with a single write
  // call.
  logBuffer_.clear();
  SampleLog::Put(sample, logBuffer_);
  const int fd = logFds_[log_];
  const ssize_t written = ::write(fd, logBuffer_.data(), logBuffer_.size());
  if (written != static_cast<ssize_t>(logBuffer_.size())) {
    const std::string why = written < 0 ? std::strerror(errno) : "written in part (disk full)";
    // A record cut short would end the side file for readers: it goes.
    if (written > 0) {
      // Only a partial write reaches this point: since O_APPEND placed the record at the end, the
      // end minus the bytes written is where the record began.
      const off_t end = ::lseek(fd, 0, SEEK_END);
      if (end >= written) static_cast<void>(::ftruncate(fd, end - written) == 0);
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (error_.empty()) error_ = "cannot write a sample to a side file: " + why;
    }
    failed_ = true;
    return false;
  }
  // A sample joins the open stretch only after its side file has it, so every sample in a block
  // was first in a side file.
  open_.push_back(sample);
  lastTime_ = time;
  return true;
}

// Each part is compared with what was last stored, and only what changed is posted: the session
// record by its bytes, the cars by their trimmed bytes, and each race-control line by sequence and
// text against the remembered window. The remembered state is updated here, on the caller's
// thread, before the job runs.
bool RecordingWriter::StoreContext(double time, std::int64_t receivedMs, const RaceContext& context) {
  if (failed_ || !db_.IsOpen()) return false;
  if (!std::isfinite(time)) return true;
  struct Line {
    std::uint32_t sequence;
    float sessionTime;
    std::string text;
  };
  std::optional<SessionContextRecord> session;
  // The first call after opening always stores the session record, since haveSessionContext_
  // starts unset unless Continue found a stored one.
  if (!haveSessionContext_ || std::memcmp(&lastSessionContext_, &context.session, sizeof context.session) != 0) {
    session = context.session;
    lastSessionContext_ = context.session;
    haveSessionContext_ = true;
  }
  std::optional<std::vector<std::uint8_t>> vehicles;
  std::vector<std::uint8_t> bytes = VehicleContextBytes(context.vehicles);
  if (!haveVehicleContext_ || bytes != lastVehicleContext_) {
    lastVehicleContext_ = bytes;
    vehicles = std::move(bytes);
    haveVehicleContext_ = true;
  }
  std::vector<Line> lines;
  for (const RaceControlMessage& message : context.messages) {
    const bool stored = std::any_of(lastLines_.begin(), lastLines_.end(), [&](const auto& line) {
      return line.first == message.sequence && line.second == message.text;
    });
    if (stored) continue;
    lines.push_back({message.sequence, message.sessionTime, message.text});
    lastLines_.emplace_back(message.sequence, message.text);
    if (lastLines_.size() > kLinesRemembered) lastLines_.pop_front();
  }
  // Nothing changed, so nothing is posted and no transaction is opened.
  if (!session && !vehicles && lines.empty()) return true;
  // Stored by the writer's thread like the laps: a kill loses at most what
  // changed since the sample before.
  Post([this, time, receivedMs, session, vehicles = std::move(vehicles), lines = std::move(lines)] {
    if (!begin_.Run()) {
      Fail("cannot begin a transaction");
      return;
    }
    if (session) {
      insertSessionContext_.Bind(1, time);
      insertSessionContext_.Bind(2, receivedMs);
      insertSessionContext_.Bind(3, Bytes(&*session, sizeof *session));
      if (!insertSessionContext_.Run()) {
        Fail("cannot write the session context");
        return;
      }
    }
    if (vehicles) {
      insertVehicleContext_.Bind(1, time);
      insertVehicleContext_.Bind(2, receivedMs);
      // The count is derived from the trimmed bytes, so a list trimmed to 18 cars stores a count
      // of 18.
      insertVehicleContext_.Bind(3, static_cast<std::int64_t>(vehicles->size() / sizeof(VehicleContextRecord)));
      insertVehicleContext_.Bind(4, std::span<const std::uint8_t>(*vehicles));
      if (!insertVehicleContext_.Run()) {
        Fail("cannot write the cars' context");
        return;
      }
    }
    for (const Line& line : lines) {
      insertRaceControl_.Bind(1, time);
      insertRaceControl_.Bind(2, receivedMs);
      insertRaceControl_.Bind(3, static_cast<std::int64_t>(line.sequence));
      // SQLite keeps no NaN: a time that is not a number is stored as NULL.
      if (std::isfinite(line.sessionTime))
        insertRaceControl_.Bind(4, static_cast<double>(line.sessionTime));
      else
        insertRaceControl_.BindNull(4);
      insertRaceControl_.Bind(5, Bytes(line.text.data(), line.text.size()));
      if (!insertRaceControl_.Run()) {
        Fail("cannot write a race-control line");
        return;
      }
    }
    if (!commit_.Run()) Fail("cannot commit");
  });
  return true;
}

bool RecordingWriter::StoreTrack(const TrackStrip& strip) {
  if (failed_ || !db_.IsOpen()) return false;
  std::vector<std::uint8_t> segments;
  const auto put = [&segments](const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    segments.insert(segments.end(), p, p + size);
  };
  // Each segment is laid out as its kind, then its point count, then its points. At most
  // segmentCount segments are written, and never more than the vector holds.
  for (std::int32_t s = 0; s < strip.segmentCount && s < static_cast<std::int32_t>(strip.segments.size()); ++s) {
    const StripSegment& segment = strip.segments[static_cast<std::size_t>(s)];
    const std::int32_t count = static_cast<std::int32_t>(segment.points.size());
    put(&segment.kind, sizeof segment.kind);
    put(&count, sizeof count);
    if (count) put(segment.points.data(), segment.points.size() * sizeof(StripPoint));
  }
  // The bounds are copied as raw bytes; the single row with id 1 is replaced, so a later outline
  // overwrites the earlier one.
  const auto bounds = Bytes(strip.bounds, sizeof strip.bounds);
  Post([this, name = std::string(strip.name), bounds = std::vector<std::uint8_t>(bounds.begin(), bounds.end()),
        segments = std::move(segments)] {
    replaceTrack_.Bind(1, std::string_view(name));
    replaceTrack_.Bind(2, std::span<const std::uint8_t>(bounds));
    replaceTrack_.Bind(3, std::span<const std::uint8_t>(segments));
    if (!replaceTrack_.Run()) Fail("cannot write the track outline");
  });
  // Set when the outline is posted, not when the worker has stored it.
  hasTrack_ = true;
  return true;
}

void RecordingWriter::Close() {
  if (!db_.IsOpen()) return;
  if (thread_.joinable()) {
    // FoldOpen queues its job while the worker still runs, and the worker drains every queued job
    // before it returns. After a failure there is no fold: the side files keep the open stretch.
    if (!failed_) FoldOpen();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Closed only after the join, so no queued job truncates a descriptor that is already closed.
  for (int& fd : logFds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (!failed_) {
    // A clean end leaves one self-contained file: every sample is in a block
    // and the write-ahead log is folded back into the database. After a
    // failure the side files stay, and readers still find their samples.
    for (int index : {0, 1}) ::unlink(SampleLog::PathOf(path_, index).c_str());
    std::string ignored;
    db_.Exec("PRAGMA wal_checkpoint(TRUNCATE)", ignored);
  }
  // SQLite will not close a connection that still has statements left unfinalized, so every
  // statement is finalized before db_.Close.
  begin_.Finalize();
  commit_.Finalize();
  rollback_.Finalize();
  insertPending_.Finalize();
  selectPending_.Finalize();
  deletePending_.Finalize();
  insertBlock_.Finalize();
  insertIdentities_.Finalize();
  replaceTrack_.Finalize();
  updateLast_.Finalize();
  replaceLap_.Finalize();
  replaceStop_.Finalize();
  insertSessionContext_.Finalize();
  insertVehicleContext_.Finalize();
  insertRaceControl_.Finalize();
  db_.Close();
}

}  // namespace circuitcast
