/*
 * Writes each valid sample of a session into a recording file and keeps the session's outline,
 * analytics rows and race context beside those samples. Sample drives everything: it closes the
 * file when the header changes or time goes back, stores the context gathered since the previous
 * sample, and opens a file through Begin when none is open. Begin continues a file of the same
 * session once in the recorder's life, replaying its samples through `replay`, or else creates a
 * new file and prunes old ones. Any write error goes through Stop, which ends recording for good
 * while Enabled turns false.
 */
#include "SessionRecorder.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "RecordingFiles.h"
#include "RecordingReader.h"
#include "RelayLog.h"
#include "WireText.h"

namespace circuitcast {

namespace fs = std::filesystem;

SessionRecorder::SessionRecorder(Options options, RelayLog& log) : options_(std::move(options)), log_(log) {
  if (options_.dir.empty()) return;
  std::error_code ec;
  fs::create_directories(options_.dir, ec);
  if (!fs::is_directory(options_.dir, ec)) {
    Stop("cannot make the folder " + options_.dir.string());
    return;
  }
  // Gigabytes become bytes by powers of ten: keepGb 2.5 gives 2,500,000,000. The empty path passed
  // here names no file, where Begin passes the one it has just created.
  const auto keepBytes = static_cast<std::uintmax_t>(options_.keepGb * 1e9);
  for (const std::string& name : RecordingFiles::Prune(options_.dir, options_.keepDays, keepBytes, {}))
    log_.Line("Recording " + name + " deleted (retention).\n");
}

SessionRecorder::~SessionRecorder() { Close(); }

void SessionRecorder::Stop(const std::string& why) {
  // Only the first error is logged. The writer is dropped without Close, so no "closed" line
  // follows.
  if (stopped_) return;
  stopped_ = true;
  log_.Line("ERROR: Recording stopped: " + why + "; serving goes on without it.\n");
  writer_.reset();
}

void SessionRecorder::Analytics(const RaceAnalytics& analytics, double time) {
  // Rows are taken only while a file is open, so they belong to the current file.
  if (!writer_ || !Enabled()) return;
  rows_.Take(analytics, time);
  if (!writer_->StoreAnalytics(rows_.Laps(), rows_.Stops())) Stop(writer_->Path() + ": " + writer_->Error());
}

void SessionRecorder::Close(const RaceContext* context) {
  if (!writer_) return;
  // Context is stored only when the file already has a sample time (LastTime not negative). It is
  // filed at that time, stamped with the wall clock now.
  if (context && writer_->LastTime() >= 0.0) {
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    writer_->StoreContext(writer_->LastTime(), nowMs, *context);
  }
  writer_->Close();
  log_.Line("Recording " + writer_->Path() + " closed.\n");
  writer_.reset();
}

void SessionRecorder::Track(std::shared_ptr<const TrackStrip> strip) {
  track_ = std::move(strip);
  if (!writer_ || !track_ || !Enabled()) return;
  // An outline of another track is kept in track_ without being stored; Begin offers it again to
  // the next file.
  if (track_->name != WireText::Name(header_.trackName, sizeof header_.trackName)) return;
  if (!writer_->StoreTrack(*track_)) Stop(writer_->Path() + ": " + writer_->Error());
}

bool SessionRecorder::Begin(const SnapshotView& view, std::int64_t receivedMs, const Replay& replay) {
  header_ = *view.sessionInfo;
  rows_.Reset();
  const double time = view.status->currentTime;
  std::string error;
  RecordingWriter::Options writerOptions;
  writerOptions.maxPageCount = options_.maxPageCount;
  // A relay started again on a session it recorded continues that file.
  if (!checkedContinue_) {
    // Set before the search, so a continuation is looked for once per recorder, even when none is
    // found or it fails.
    checkedContinue_ = true;
    const fs::path found = RecordingFiles::FindContinuable(options_.dir, header_, time);
    if (!found.empty()) {
      auto reader = RecordingReader::Open(found.string(), error);
      std::size_t replayed = 0;
      if (reader) {
        const SessionInfoRecord header = reader->Info().header;
        reader->ForEachSample(
            [&](const RecordedSample& sample, std::span<const VehicleInfoRecord> ids) {
              // The analytics match identities to records by slot; a list
              // shorter than the sample is padded with empty ones.
              std::vector<VehicleInfoRecord> infos(ids.begin(), ids.end());
              // Example: 20 records with 18 identities give 20 entries, the last two
              // default-constructed.
              infos.resize(std::max<std::size_t>(infos.size(), sample.records.size()));
              // The view points at this lambda's locals and the copied header, so it is valid only
              // during `replay`.
              const SnapshotView past{&header, &sample.status, sample.records.data(), infos.data()};
              replay(past);
              ++replayed;
            },
            error);
        // The reader is released before the same file is opened again for writing.
        reader.reset();
      }
      // A read error only shortens the replay; continuing the file is still tried.
      if (!error.empty()) log_.Line("ERROR: " + error + "; its analytics are rebuilt as far as it reads.\n");
      writer_ = RecordingWriter::Continue(found.string(), error, writerOptions);
      if (writer_) {
        log_.Line("Recording continues " + found.string() + " (" + std::to_string(replayed) +
                  " samples read back).\n");
        if (track_ && !writer_->HasTrack()) Track(track_);
        // A continued file returns here, without a retention pass.
        return true;
      }
      log_.Line("ERROR: cannot continue the recording " + found.string() + ": " + error + ".\n");
    }
  }
  // The session's wall-clock start: receivedMs 1,000,000 at time 12.3456 s gives llround(12345.6)
  // = 12346, so startMs is 987,654.
  const std::int64_t startMs = receivedMs - static_cast<std::int64_t>(std::llround(time * 1000.0));
  fs::path path = options_.dir / RecordingFiles::FileName(startMs, header_);
  // Two sessions started within the same second get a number.
  for (int n = 2; fs::exists(path) && n < 100; ++n) {
    // Tries are made only while the name exists, and n stops below 100; Create then gets whatever
    // name was reached last.
    path = options_.dir / (path.stem().string() + "-" + std::to_string(n) + RecordingFiles::kExtension);
  }
  writer_ = RecordingWriter::Create(path.string(), header_, startMs, error, writerOptions);
  if (!writer_) {
    Stop("cannot create " + path.string() + " (" + error + ")");
    return false;
  }
  log_.Line("Recording to " + path.string() + ".\n");
  const auto keepBytes = static_cast<std::uintmax_t>(options_.keepGb * 1e9);
  for (const std::string& name : RecordingFiles::Prune(options_.dir, options_.keepDays, keepBytes, path))
    log_.Line("Recording " + name + " deleted (retention).\n");
  if (track_) Track(track_);
  return true;
}

void SessionRecorder::Sample(const SnapshotView& view, std::int64_t receivedMs, const Replay& replay,
                             const RaceContext* context) {
  // Outside a session (a plug-in in the menus, or between two sessions) the
  // server answers samples flagged invalid: they belong to no recording.
  if (!Enabled() || view.status->valid != 1) return;
  const double time = view.status->currentTime;
  // Another session (header) or time going back: the file so far is complete.
  if (writer_ && (std::strncmp(header_.trackName, view.sessionInfo->trackName, sizeof header_.trackName) != 0 ||
                  header_.sessionNumber != view.sessionInfo->sessionNumber || time < writer_->LastTime())) {
    Close();
  }
  // The context the relay answered since the sample before (the replies to
  // that sample's change marks come after it): stored at that sample's time.
  const bool newFile = !writer_;
  // Stored only when time moves forward, at the previous sample's time, so a repeated time does
  // not store the context twice.
  if (writer_ && context && writer_->LastTime() >= 0.0 && time > writer_->LastTime() &&
      !writer_->StoreContext(writer_->LastTime(), receivedMs, *context)) {
    Stop(writer_->Path() + ": " + writer_->Error());
    return;
  }
  if (!writer_ && !Begin(view, receivedMs, replay)) return;
  RecordedSample sample;
  sample.receivedMs = receivedMs;
  sample.status = *view.status;
  const std::size_t count = view.status->vehicleCount;
  // vehicleCount decides how many records and identities are copied from the view.
  sample.records.assign(view.updates, view.updates + count);
  if (!writer_->Append(sample, std::span(view.infos, count))) {
    Stop(writer_->Path() + ": " + writer_->Error());
    return;
  }
  // A file's first sample takes the context held when it came.
  if (newFile && context && !writer_->StoreContext(writer_->LastTime(), receivedMs, *context))
    Stop(writer_->Path() + ": " + writer_->Error());
}

}  // namespace circuitcast
