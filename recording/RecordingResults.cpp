/*
 * Rebuilds a recorded session's classification from its samples alone. A reader feeds every
 * sample, in time order and with the identities then in effect, to a fresh RaceAnalytics. A copy
 * of the last sample is kept, and RaceResults::Classify runs on it once the pass ends.
 */
#include "RecordingResults.h"

#include <memory>
#include <span>
#include <vector>

#include "RaceAnalytics.h"
#include "RecordingReader.h"

namespace circuitcast {

bool RecordingResults::Read(const std::string& path, SessionResults& results, std::string& error) {
  std::unique_ptr<RecordingReader> reader = RecordingReader::Open(path, error);
  if (!reader) return false;
  const SessionInfoRecord header = reader->Info().header;
  RaceAnalytics analytics;
  RecordedSample last;
  bool any = false;
  const bool read = reader->ForEachSample(
      [&](const RecordedSample& sample, std::span<const VehicleInfoRecord> identities) {
        analytics.AddSample(header, sample.status, sample.records, identities);
        last.receivedMs = sample.receivedMs;
        last.status = sample.status;
        // Copied rather than referenced, because Classify runs below, after ForEachSample has
        // returned.
        last.records.assign(sample.records.begin(), sample.records.end());
        any = true;
      },
      error);
  // Here `error` was set by ForEachSample; a damaged stretch fails the whole read, even after
  // earlier samples were fed.
  if (!read) return false;
  if (!any) {
    // A session header alone: its name and kind, nobody classified.
    results = RaceResults::Classify(analytics, header, SessionStatusRecord{}, {});
    return true;
  }
  results = RaceResults::Classify(analytics, header, last.status, last.records);
  return true;
}

}  // namespace circuitcast
