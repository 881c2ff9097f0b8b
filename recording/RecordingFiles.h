#pragma once
// The recording folder: the name a new recording gets (made here from the
// session's start and a sanitised track name, never from a path that came
// over the wire), the recordings it holds oldest first, the one a restarted
// relay continues, and the retention that deletes the oldest beyond an age or
// a total size.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TimingData.h"

namespace circuitcast {

class RecordingFiles {
 public:
  static constexpr const char* kExtension = ".sqlite";

  struct Entry {
    std::filesystem::path path;
    std::uintmax_t bytes = 0;  // with its -wal, -shm and side files
    std::filesystem::file_time_type modified;
  };

  /// "YYYYMMDD-HHMMSS-<track>-<kind>.sqlite", the start in UTC; the track
  /// keeps letters, digits, '-' and '_' (others become '_', at most 40).
  static std::string FileName(std::int64_t startMs, const SessionInfoRecord& header);
  /// The part of a track name that may stand in a file name.
  static std::string Sanitise(const std::string& track);

  /// Whether `name` has the form FileName gives (only such files are listed
  /// and pruned).
  static bool IsRecordingName(const std::string& name);

  /// The recordings in `dir`, oldest (by name, which starts with the time) first.
  static std::vector<Entry> List(const std::filesystem::path& dir);

  /// The newest recording in `dir` that a sample of `header` at session time
  /// `time` continues: the same track and session, its last sample earlier and at most
  /// kContinueGap seconds before. Empty when none.
  static std::filesystem::path FindContinuable(const std::filesystem::path& dir, const SessionInfoRecord& header,
                                               double time);
  static constexpr double kContinueGap = 600.0;

  /// Deletes the oldest recordings while any is older than `keepDays` (0:
  /// no limit) or they add up to more than `keepBytes` (0: no limit), never
  /// `keep` (the one being written). The names deleted.
  static std::vector<std::string> Prune(const std::filesystem::path& dir, double keepDays, std::uintmax_t keepBytes,
                                        const std::filesystem::path& keep);
};

}  // namespace circuitcast
