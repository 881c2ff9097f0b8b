/*
 * Reads one recording database read-only. Open checks for a regular file and opens it, Load checks
 * the schema version and format mark, fills the summary from the session row, the stored time
 * range and which optional tables exist, and LoadIdentities reads every identity list. Samples
 * live in compressed blocks, the pending table and, newer than both, the side-file samples kept in
 * open_; StateAt and ForEachSampleBetween merge these by time. Context and analytics rows are read
 * on first use and then searched by time on each seek.
 */
#include "RecordingReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include "RecordingWriter.h"
#include "SampleLog.h"
#include "SqliteStatement.h"
#include "WireText.h"

namespace circuitcast {

using Step = SqliteStatement::Step;

std::unique_ptr<RecordingReader> RecordingReader::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = path + ": no such recording file";
    return nullptr;
  }
  std::unique_ptr<RecordingReader> reader(new RecordingReader());
  reader->path_ = path;
  std::string reason;
  if (!reader->db_.Open(path, SqliteDatabase::Mode::kReadOnly, reason)) {
    error = path + ": cannot open (" + reason + ")";
    return nullptr;
  }
  if (!reader->Load(error)) return nullptr;
  return reader;
}

std::string RecordingReader::Damaged(const std::string& what) const {
  return path_ + ": damaged recording (" + what + ")";
}

bool RecordingReader::Load(std::string& error) {
  // The side files before the database: a fold that lands in between stores
  // samples this has already, never takes away ones it has not.
  std::vector<RecordedSample> logged = SampleLog::ReadAll(path_);
  std::string reason;
  SqliteStatement version;
  // The schema number is SQLite's user_version; any failure to read it means the file is not a
  // recording.
  if (!version.Prepare(db_, "PRAGMA user_version", reason) || version.Next() != Step::kRow) {
    error = path_ + ": not a recording (" + db_.LastError() + ")";
    return false;
  }
  const std::int64_t schema = version.Int(0);
  version.Finalize();
  // Newer schemas are refused; older ones from 1 up are read, the format row deciding whether the
  // file is a recording.
  if (schema > RecordingWriter::kSchemaVersion) {
    error = path_ + ": written by a newer version (schema " + std::to_string(schema) + "; this program reads up to " +
            std::to_string(RecordingWriter::kSchemaVersion) + ")";
    return false;
  }
  SqliteStatement format;
  // Schema 0, SQLite's user_version of a database that never set one, fails before the meta table
  // is queried.
  if (schema < 1 || !format.Prepare(db_, "SELECT value FROM meta WHERE key = 'format'", reason) ||
      format.Next() != Step::kRow || format.Text(0) != RecordingWriter::kFormat) {
    error = path_ + ": not a recording (no Circuitcast recording header)";
    return false;
  }
  format.Finalize();

  SqliteStatement session;
  if (!session.Prepare(db_, "SELECT header, start_unix_ms, last_time, kind FROM session WHERE id = 1", reason)) {
    error = Damaged(reason);
    return false;
  }
  const Step step = session.Next();
  // The header blob must be exactly one SessionInfoRecord, since it is copied bytewise below.
  if (step != Step::kRow || session.Blob(0).size() != sizeof(SessionInfoRecord)) {
    error = Damaged(step == Step::kError ? db_.LastError() : "no session header");
    return false;
  }
  std::memcpy(&summary_.header, session.Blob(0).data(), sizeof(SessionInfoRecord));
  summary_.track = WireText::Name(summary_.header.trackName, sizeof summary_.header.trackName);
  summary_.sessionNumber = summary_.header.sessionNumber;
  summary_.kind = WireText::SessionKind(summary_.header.sessionNumber);
  summary_.startMs = session.Int(1);
  // A NULL last_time becomes -1, the "none" value tested with "< 0".
  summary_.lastTime = session.IsNull(2) ? -1.0 : session.Real(2);
  session.Finalize();

  SqliteStatement first;
  // Earliest and latest time over blocks and pending together: each inner MIN or MAX is NULL for
  // an empty table and the outer one ignores NULLs, so a column is NULL only when neither table
  // holds a sample.
  if (!first.Prepare(db_, "SELECT (SELECT MIN(t) FROM (SELECT MIN(first_time) AS t FROM blocks UNION ALL "
                          "SELECT MIN(time) FROM pending)), "
                          "(SELECT MAX(t) FROM (SELECT MAX(last_time) AS t FROM blocks UNION ALL "
                          "SELECT MAX(time) FROM pending))",
                     reason) ||
      first.Next() != Step::kRow) {
    error = Damaged(reason.empty() ? db_.LastError() : reason);
    return false;
  }
  summary_.firstTime = first.IsNull(0) ? -1.0 : first.Real(0);
  // The newest stored sample (session.last_time may lag it by a block).
  double stored = first.IsNull(1) ? -1e300 : first.Real(1);
  if (!first.IsNull(1)) summary_.lastTime = std::max(summary_.lastTime, stored);
  first.Finalize();
  // A logged sample is kept only when later than everything stored and every sample kept before
  // it, so open_ rises strictly, as StateAt's binary search needs: stored up to 500 and a log of
  // 499, 500.5, 500.2, 501 keeps 500.5 and 501.
  for (RecordedSample& sample : logged) {
    const double time = sample.status.currentTime;
    if (!std::isfinite(time) || time <= stored) continue;
    stored = time;
    // The log sets firstTime only when the database held no sample at all.
    if (summary_.firstTime < 0.0) summary_.firstTime = time;
    summary_.lastTime = std::max(summary_.lastTime, time);
    open_.push_back(std::move(sample));
  }

  SqliteStatement tables;
  if (!tables.Prepare(db_, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('laps', 'stops')",
                      reason) ||
      tables.Next() != Step::kRow) {
    error = Damaged(reason.empty() ? db_.LastError() : reason);
    return false;
  }
  // Both tables must exist; one alone counts as no analytics.
  summary_.analytics = tables.Int(0) == 2;
  tables.Finalize();
  SqliteStatement contextTables;
  if (!contextTables.Prepare(db_,
                             "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name IN ('session_context', 'vehicle_context', 'race_control')",
                             reason) ||
      contextTables.Next() != Step::kRow) {
    error = Damaged(reason.empty() ? db_.LastError() : reason);
    return false;
  }
  // All three context tables must exist, else the recording has no context.
  summary_.context = contextTables.Int(0) == 3;
  contextTables.Finalize();
  return LoadIdentities(error);
}

bool RecordingReader::LoadIdentities(std::string& error) {
  std::string reason;
  SqliteStatement rows;
  if (!rows.Prepare(db_, "SELECT time, count, records FROM identities ORDER BY id", reason)) {
    error = Damaged(reason);
    return false;
  }
  // A name counts once however many lists hold it, so cars is the number of distinct non-empty
  // driver names.
  std::set<std::string> names;
  for (;;) {
    const Step step = rows.Next();
    if (step == Step::kDone) break;
    if (step == Step::kError) {
      error = Damaged(db_.LastError());
      return false;
    }
    const std::int64_t count = rows.Int(1);
    const auto blob = rows.Blob(2);
    // The count is bounded by kMaxVehicles before the multiplication, and the blob must then hold
    // exactly that many records.
    if (count < 0 || count > TimingData::kMaxVehicles ||
        blob.size() != static_cast<std::size_t>(count) * sizeof(VehicleInfoRecord)) {
      error = Damaged("an identity list of the wrong size");
      return false;
    }
    IdentityList list;
    list.time = rows.Real(0);
    list.records.resize(static_cast<std::size_t>(count));
    if (count) std::memcpy(list.records.data(), blob.data(), blob.size());
    // Slots whose identity has not arrived yet have no name and count as no car.
    for (const VehicleInfoRecord& record : list.records) {
      std::string name = WireText::Name(record.driverName, sizeof record.driverName);
      if (!name.empty()) names.insert(std::move(name));
    }
    identities_.push_back(std::move(list));
  }
  summary_.cars = names.size();
  return true;
}

// The last list whose time is at or before `time`, or an empty list before the first: with lists
// at 0 and 100, time 50 gives the first and 100 the second. The search needs the lists, read in id
// order, to rise in time.
const std::vector<VehicleInfoRecord>& RecordingReader::IdentitiesAt(double time) const {
  static const std::vector<VehicleInfoRecord> kNone;
  const auto after = std::upper_bound(identities_.begin(), identities_.end(), time,
                                      [](double t, const IdentityList& list) { return t < list.time; });
  return after == identities_.begin() ? kNone : std::prev(after)->records;
}

bool RecordingReader::StateAt(double time, State& state, std::string& error) {
  // Nothing stored, or a time before the first sample, fails before any query.
  if (summary_.firstTime < 0.0 || time < summary_.firstTime) {
    error = path_ + ": no sample at or before session time " + std::to_string(time);
    return false;
  }
  std::string reason;
  // The open stretch first (its rows are the newest), then the one block
  // that can hold the time: a seek decodes at most one block.
  SqliteStatement pending;
  // The newest pending row at or before the time; it is used only when open_ has nothing that
  // early.
  if (!pending.Prepare(db_,
                       "SELECT received_unix_ms, sample FROM pending WHERE time <= ?1 ORDER BY time DESC LIMIT 1",
                       reason)) {
    error = Damaged(reason);
    return false;
  }
  pending.Bind(1, time);
  Step step = pending.Next();
  if (step == Step::kError) {
    error = Damaged(db_.LastError());
    return false;
  }
  bool found = false;
  const auto newestOpen = std::upper_bound(open_.begin(), open_.end(), time, [](double t, const RecordedSample& s) {
    return t < s.status.currentTime;
  });
  // Any side-file sample at or before the time is newer than every stored one, so it wins over the
  // pending row.
  if (newestOpen != open_.begin()) {
    state.sample = *std::prev(newestOpen);
    found = true;
  } else if (step == Step::kRow) {
    if (!SampleBlock::FromRaw(pending.Blob(1), pending.Int(0), state.sample)) {
      error = Damaged("a sample of the wrong size");
      return false;
    }
    found = true;
  }
  pending.Finalize();
  SqliteStatement block;
  // Only the block with the latest first_time at or before the time is decoded.
  if (!block.Prepare(db_, "SELECT data FROM blocks WHERE first_time <= ?1 ORDER BY first_time DESC LIMIT 1", reason)) {
    error = Damaged(reason);
    return false;
  }
  block.Bind(1, time);
  step = block.Next();
  if (step == Step::kError) {
    error = Damaged(db_.LastError());
    return false;
  }
  if (step == Step::kRow) {
    std::vector<RecordedSample> samples;
    if (!SampleBlock::Decode(block.Blob(0), samples, reason)) {
      error = Damaged(reason);
      return false;
    }
    for (RecordedSample& sample : samples) {
      if (!(sample.status.currentTime <= time)) continue;  // later, or not a number
      // Only a strictly later sample replaces the one found, so a pending or side-file sample of
      // the same time stays.
      if (!found || sample.status.currentTime > state.sample.status.currentTime) {
        state.sample = std::move(sample);
        found = true;
      }
    }
  }
  if (!found) {
    error = path_ + ": no sample at or before session time " + std::to_string(time);
    return false;
  }
  // The identities are those in force at the sample's own time, not at the time asked for.
  state.identities = IdentitiesAt(state.sample.status.currentTime);
  return true;
}

bool RecordingReader::ForEachSample(const SampleVisitor& visit, std::string& error) {
  // The ±1e300 bounds admit every finite time.
  return ForEachSampleBetween(-1e300, 1e300, visit, error);
}

bool RecordingReader::ForEachSampleBetween(double from, double to, const SampleVisitor& visit, std::string& error) {
  std::string reason;
  SqliteStatement blocks;
  // Blocks overlapping [from, to): last_time at or after from and first_time before to; deliver
  // filters the samples inside one by one.
  if (!blocks.Prepare(db_, "SELECT data FROM blocks WHERE last_time >= ?1 AND first_time < ?2 ORDER BY first_time",
                      reason)) {
    error = Damaged(reason);
    return false;
  }
  blocks.Bind(1, from);
  blocks.Bind(2, to);
  // Every delivered sample raises last, so blocks, pending rows and then side-file samples go out
  // as one strictly rising series, and a pending row repeating a block's time is dropped.
  double last = -1e300;
  std::vector<RecordedSample> samples;
  const auto deliver = [&](const RecordedSample& sample) {
    // Times only rise in a file this program wrote; anything else is skipped
    // rather than handed on out of order.
    const float time = sample.status.currentTime;
    if (!(time > last) || !std::isfinite(time) || time < from || time >= to) return;
    last = sample.status.currentTime;
    visit(sample, IdentitiesAt(sample.status.currentTime));
  };
  for (;;) {
    const Step step = blocks.Next();
    if (step == Step::kDone) break;
    if (step == Step::kError) {
      error = Damaged(db_.LastError());
      return false;
    }
    if (!SampleBlock::Decode(blocks.Blob(0), samples, reason)) {
      error = Damaged(reason);
      return false;
    }
    for (const RecordedSample& sample : samples) deliver(sample);
  }
  SqliteStatement pending;
  if (!pending.Prepare(db_, "SELECT received_unix_ms, sample FROM pending WHERE time >= ?1 AND time < ?2 ORDER BY time",
                       reason)) {
    error = Damaged(reason);
    return false;
  }
  pending.Bind(1, from);
  pending.Bind(2, to);
  for (;;) {
    const Step step = pending.Next();
    if (step == Step::kDone) break;
    if (step == Step::kError) {
      error = Damaged(db_.LastError());
      return false;
    }
    RecordedSample sample;
    if (!SampleBlock::FromRaw(pending.Blob(1), pending.Int(0), sample)) {
      error = Damaged("a sample of the wrong size");
      return false;
    }
    deliver(sample);
  }
  // Side-file samples last, as each is newer than everything stored.
  for (const RecordedSample& sample : open_) deliver(sample);
  return true;
}

bool RecordingReader::ReadTrack(TrackStrip& strip, std::string& error) {
  error.clear();
  std::string reason;
  SqliteStatement track;
  if (!track.Prepare(db_, "SELECT name, bounds, segments FROM track WHERE id = 1", reason)) {
    error = Damaged(reason);
    return false;
  }
  const Step step = track.Next();
  // No track row gives false with an empty error, which tells a recording without an outline from
  // a damaged one.
  if (step == Step::kDone) return false;
  if (step == Step::kError) {
    error = Damaged(db_.LastError());
    return false;
  }
  const auto bounds = track.Blob(1);
  const auto data = track.Blob(2);
  if (bounds.size() != sizeof strip.bounds) {
    error = Damaged("a track outline of the wrong size");
    return false;
  }
  std::vector<StripSegment> segments;
  std::size_t at = 0;
  // Each segment is an int32 kind, an int32 count and count StripPoints: count 100 takes 8 plus
  // 100 StripPoints of bytes.
  while (at < data.size()) {
    std::int32_t kind = 0, count = 0;
    if (data.size() - at < 8) break;
    std::memcpy(&kind, data.data() + at, 4);
    std::memcpy(&count, data.data() + at + 4, 4);
    at += 8;
    // The count is checked against the remaining bytes by division, so a negative or huge count
    // ends the walk rather than reading past the blob.
    if (count < 0 || static_cast<std::size_t>(count) > (data.size() - at) / sizeof(StripPoint)) break;
    StripSegment segment;
    segment.kind = kind;
    segment.Resize(count);
    if (count) std::memcpy(segment.points.data(), data.data() + at, static_cast<std::size_t>(count) * sizeof(StripPoint));
    at += static_cast<std::size_t>(count) * sizeof(StripPoint);
    segments.push_back(std::move(segment));
  }
  // Bytes left over after a walk that stopped early, or more than 255 segments, count as damage;
  // the strip has not been touched at that point.
  if (at != data.size() || segments.size() > 255) {
    error = Damaged("a track outline of the wrong size");
    return false;
  }
  strip.SetName(track.Text(0).c_str());
  strip.SetSegmentCount(static_cast<std::int32_t>(segments.size()));
  strip.segments = std::move(segments);
  std::memcpy(strip.bounds, bounds.data(), sizeof strip.bounds);
  // Ready is set last, after name, segments and bounds are in place.
  strip.SetReady(true);
  return true;
}

bool RecordingReader::LoadContext(std::string& error) {
  std::string reason;
  SqliteStatement sessions, vehicles, lines;
  // The three statements are prepared together; reason holds the message of the first that failed.
  if (!sessions.Prepare(db_, "SELECT time, record FROM session_context ORDER BY id", reason) ||
      !vehicles.Prepare(db_, "SELECT time, count, records FROM vehicle_context ORDER BY id", reason) ||
      !lines.Prepare(db_, "SELECT time, sequence, session_time, text FROM race_control ORDER BY id", reason)) {
    error = Damaged(reason);
    return false;
  }
  // Rows go in the order stored, so their times only rise; a row whose does
  // not was altered, and would make the search below wrong.
  const auto inOrder = [](double time, double before) { return std::isfinite(time) && time >= before; };
  ContextRows rows;
  for (Step step; (step = sessions.Next()) != Step::kDone;) {
    if (step == Step::kError) {
      error = Damaged(db_.LastError());
      return false;
    }
    const double time = sessions.Real(0);
    if (sessions.Blob(1).size() != sizeof(SessionContextRecord) ||
        !inOrder(time, rows.sessions.empty() ? -1e300 : rows.sessions.back().time)) {
      error = Damaged("a session context row that does not add up");
      return false;
    }
    ContextRows::Session row;
    row.time = time;
    std::memcpy(&row.record, sessions.Blob(1).data(), sizeof row.record);
    rows.sessions.push_back(row);
  }
  for (Step step; (step = vehicles.Next()) != Step::kDone;) {
    if (step == Step::kError) {
      error = Damaged(db_.LastError());
      return false;
    }
    const double time = vehicles.Real(0);
    const std::int64_t count = vehicles.Int(1);
    const auto blob = vehicles.Blob(2);
    if (count < 0 || count > TimingData::kMaxVehicles ||
        blob.size() != static_cast<std::size_t>(count) * sizeof(VehicleContextRecord) ||
        !inOrder(time, rows.vehicles.empty() ? -1e300 : rows.vehicles.back().time)) {
      error = Damaged("a car context row that does not add up");
      return false;
    }
    ContextRows::Vehicles row;
    row.time = time;
    row.records.resize(static_cast<std::size_t>(count));
    if (count) std::memcpy(row.records.data(), blob.data(), blob.size());
    rows.vehicles.push_back(std::move(row));
  }
  for (Step step; (step = lines.Next()) != Step::kDone;) {
    if (step == Step::kError) {
      error = Damaged(db_.LastError());
      return false;
    }
    const double time = lines.Real(0);
    const std::int64_t sequence = lines.Int(1);
    const auto text = lines.Blob(3);
    // The sequence must fit an unsigned 32-bit value and the text the race-control limit.
    if (sequence < 0 || sequence > 0xffffffffLL || text.size() > RaceContext::kMaxRaceControlText ||
        !inOrder(time, rows.lines.empty() ? -1e300 : rows.lines.back().time)) {
      error = Damaged("a race-control row that does not add up");
      return false;
    }
    ContextRows::Line row;
    row.time = time;
    row.message.sequence = static_cast<std::uint32_t>(sequence);
    // A NULL session time becomes NaN.
    row.message.sessionTime = lines.IsNull(2) ? std::numeric_limits<float>::quiet_NaN()
                                              : static_cast<float>(lines.Real(2));
    row.message.text.assign(text.begin(), text.end());
    rows.lines.push_back(std::move(row));
  }
  // The rows replace context_ only once all three tables are read; any failure leaves
  // contextLoaded_ false, so the next call tries again.
  context_ = std::move(rows);
  contextLoaded_ = true;
  return true;
}

const RecordingReader::ContextRows* RecordingReader::Context(std::string& error) {
  if (!contextLoaded_) {
    // A recording without the context tables loads once as empty rows.
    if (!summary_.context) {
      contextLoaded_ = true;
    } else if (!LoadContext(error)) {
      return nullptr;
    }
  }
  return &context_;
}

bool RecordingReader::ContextAt(double time, RaceContext& context, std::string& error) {
  error.clear();
  const ContextRows* rows = Context(error);
  if (!rows) return false;
  // The number of rows at or before the time, e.g. rows at 10, 20, 30 and time 20 give 2.
  const auto upTo = [time](const auto& list) {
    return std::upper_bound(list.begin(), list.end(), time,
                            [](double t, const auto& row) { return t < row.time; }) -
           list.begin();
  };
  const std::ptrdiff_t sessions = upTo(rows->sessions);
  const std::ptrdiff_t vehicles = upTo(rows->vehicles);
  const std::ptrdiff_t lines = upTo(rows->lines);
  // False with an empty error when nothing was known by then, as opposed to a damaged file.
  if (sessions == 0 && vehicles == 0 && lines == 0) return false;
  context.session = sessions > 0 ? rows->sessions[static_cast<std::size_t>(sessions - 1)].record
                                 : SessionContextRecord{};
  // Always kMaxVehicles slots, default records beyond those of the latest row, which fill from the
  // front.
  context.vehicles.assign(TimingData::kMaxVehicles, VehicleContextRecord{});
  if (vehicles > 0) {
    const auto& records = rows->vehicles[static_cast<std::size_t>(vehicles - 1)].records;
    std::copy(records.begin(), records.end(), context.vehicles.begin());
  }
  // The lines a relay keeps: the newest, back to where the upstream's
  // numbering started again (a relay drops what it kept then).
  context.messages.clear();
  // Walks back from the newest line at or before the time, keeping at most kMaxMessagesKept and
  // stopping where the sequence no longer falls: sequences 1, 2, 0, 1, 2 (newest last) keep 0, 1,
  // 2. The signed difference keeps that test right across the 32-bit wrap.
  for (std::ptrdiff_t i = lines - 1; i >= 0 && context.messages.size() < RaceContext::kMaxMessagesKept; --i) {
    const RaceControlMessage& message = rows->lines[static_cast<std::size_t>(i)].message;
    if (!context.messages.empty() &&
        static_cast<std::int32_t>(context.messages.front().sequence - message.sequence) <= 0)
      break;
    context.messages.push_front(message);
  }
  // One past the newest kept line, 0 when none is kept.
  context.nextSequence = context.messages.empty() ? 0 : context.messages.back().sequence + 1;
  return true;
}

namespace {

// A NULL column gives no value, so that time of the lap stays unknown.
std::optional<float> OptionalReal(const SqliteStatement& statement, int column) {
  if (statement.IsNull(column)) return std::nullopt;
  return static_cast<float>(statement.Real(column));
}

}  // namespace

bool RecordingReader::LoadAnalytics(std::string& error) {
  std::string reason;
  SqliteStatement lapRows;
  // Ordered by time so lapTimes_ rises, as AnalyticsAt's upper_bound needs.
  if (!lapRows.Prepare(db_,
                       "SELECT time, driver, lap, lap_time, sector1, sector2, sector3, out_lap, in_lap, place, gap, "
                       "laps_behind FROM laps ORDER BY time, id",
                       reason)) {
    error = Damaged(reason);
    return false;
  }
  for (;;) {
    const Step step = lapRows.Next();
    if (step == Step::kDone) break;
    if (step == Step::kError) {
      error = Damaged(db_.LastError());
      return false;
    }
    LapRow row;
    row.driver = lapRows.Text(1);
    LapRecord& lap = row.lap;
    lap.sessionTime = static_cast<float>(lapRows.Real(0));
    lap.lap = static_cast<std::int32_t>(lapRows.Int(2));
    lap.lapTime = OptionalReal(lapRows, 3);
    lap.sector1 = OptionalReal(lapRows, 4);
    lap.sector2 = OptionalReal(lapRows, 5);
    lap.sector3 = OptionalReal(lapRows, 6);
    lap.beganInPits = lapRows.Int(7) != 0;
    lap.endedInPits = lapRows.Int(8) != 0;
    // The place is clamped to 0..255 before narrowing to a byte.
    lap.place = static_cast<std::uint8_t>(std::clamp<std::int64_t>(lapRows.Int(9), 0, 255));
    lap.gapToLeader = static_cast<float>(lapRows.Real(10));
    lap.lapsBehindLeader = static_cast<std::int32_t>(lapRows.Int(11));
    // lapTimes_ runs parallel to laps_, index for index.
    lapTimes_.push_back(lapRows.Real(0));
    laps_.push_back(std::move(row));
  }
  SqliteStatement stopRows;
  if (!stopRows.Prepare(db_,
                        "SELECT driver, lap, entry_time, exit_time, exit_lap, time_lost, loss_known_time FROM stops "
                        "ORDER BY entry_time, id",
                        reason)) {
    error = Damaged(reason);
    return false;
  }
  for (;;) {
    const Step step = stopRows.Next();
    if (step == Step::kDone) break;
    if (step == Step::kError) {
      error = Damaged(db_.LastError());
      return false;
    }
    StoredStop row;
    row.driver = stopRows.Text(0);
    row.lap = static_cast<std::int32_t>(stopRows.Int(1));
    row.entryTime = stopRows.Real(2);
    if (!stopRows.IsNull(3)) row.exitTime = stopRows.Real(3);
    row.exitLap = static_cast<std::int32_t>(stopRows.Int(4));
    // The loss is taken only with the time it became known: both or neither.
    if (!stopRows.IsNull(5) && !stopRows.IsNull(6)) {
      row.timeLost = stopRows.Real(5);
      row.lossKnownAt = stopRows.Real(6);
    }
    stops_.push_back(std::move(row));
  }
  analyticsLoaded_ = true;
  return true;
}

bool RecordingReader::AnalyticsAt(double time, std::vector<LapRow>& laps, std::vector<StopRow>& stops,
                                  std::string& error) {
  laps.clear();
  stops.clear();
  // A recording without analytics gives true with no rows.
  if (!summary_.analytics) return true;
  // The rows are read once (a 24-hour race has some 60,000 laps); each seek
  // then takes those of its moment.
  if (!analyticsLoaded_ && !LoadAnalytics(error)) return false;
  // Laps at or before the time: lap times 90, 180, 270 and time 180 give two.
  const auto lapEnd = std::upper_bound(lapTimes_.begin(), lapTimes_.end(), time) - lapTimes_.begin();
  laps.assign(laps_.begin(), laps_.begin() + lapEnd);
  for (const StoredStop& row : stops_) {
    // The negated test also stops at an entry time that is not a number.
    if (!(row.entryTime <= time)) break;
    StopRow out;
    out.driver = row.driver;
    out.stop.lap = row.lap;
    out.stop.entryTime = static_cast<float>(row.entryTime);
    // What was learnt after `time` is left out: no spoilers.
    if (row.exitTime && *row.exitTime <= time) {
      out.stop.exitTime = static_cast<float>(*row.exitTime);
      out.stop.exitLap = row.exitLap;
    }
    if (row.timeLost && row.lossKnownAt <= time) {
      out.stop.timeLost = static_cast<float>(*row.timeLost);
      out.lossKnownAt = row.lossKnownAt;
    }
    stops.push_back(std::move(out));
  }
  return true;
}

}  // namespace circuitcast
