// The recording folder: the names a new recording gets (whatever the track
// name that came over the wire holds) and the retention that deletes the
// oldest recordings beyond an age or a total size, never the one being
// written and never a file that is not a recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordingFiles.h"
#include "TempDirectory.h"

namespace circuitcast::testing {
namespace {

namespace fs = std::filesystem;

// Only the track name and session number are set, and every other field is zero. The copy takes at
// most the field's size, so a name as long as the field fills it with no terminator, and FileName
// must bound its read by the field.
SessionInfoRecord Header(const std::string& track, int number = 7) {
  SessionInfoRecord header{};
  // A full-width name fills the field without a terminator, as on the wire.
  std::memcpy(header.trackName, track.data(), std::min(track.size(), sizeof header.trackName));
  header.sessionNumber = number;
  return header;
}

// True only when every character is an ASCII letter, a digit, '-', '_' or '.'. An empty name also
// passes.
bool Portable(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

// Every byte outside the plain set becomes one '_', including dots and path separators, and an
// empty name becomes "track". The last case keeps 39 'x' and only the first byte of the two-byte
// letter, since the part is cut at 40 bytes, so it ends in a single '_'.
TEST(RecordingFileName, TheTrackNameBecomesAPlainPartOfTheName) {
  struct Case {
    std::string track;
    std::string part;
  } cases[] = {
      {"Road Course", "Road_Course"},
      {"Spa-Francorchamps_2024", "Spa-Francorchamps_2024"},
      {"", "track"},
      {"../../etc/passwd", "______etc_passwd"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"..", "__"},
      {"N\xc3\xbcrburgring", "N__rburgring"},          // UTF-8: a '_' per byte
      {"N\xfcrburgring", "N__rburgring"},  // ISO-8859-1 as the simulator writes it, read as UTF-8
      {"Tab\there\nnewline", "Tab_here_newline"},
      {std::string(64, 'L'), std::string(40, 'L')},    // the whole field, no terminator
      {std::string(39, 'x') + "\xc3\xbc", std::string(39, 'x') + "_"},
  };
  for (const Case& c : cases) {
    // All cases share one start time and session number, so only the track part of the name
    // varies.
    const std::string name = RecordingFiles::FileName(1765955700000, Header(c.track));
    EXPECT_EQ(name, "20251217-071500-" + c.part + "-race.sqlite") << c.track;
    EXPECT_TRUE(Portable(name)) << name;
    // The filename equals the whole name only when no separator survived, so the recording cannot
    // land outside its folder.
    EXPECT_EQ(fs::path(name).filename().string(), name) << "a single path component: " << name;
  }
}

// The session number picks the kind word, and numbers outside the known ones, above or negative,
// give "unknown". The 999 ms case yields the same seconds as the whole-second start, so
// milliseconds are dropped rather than rounded up.
TEST(RecordingFileName, TheSessionKindAndTheStartInUtcLeadTheName) {
  struct Case {
    std::int64_t startMs;
    int number;
    std::string name;
  } cases[] = {
      {0, 0, "19700101-000000-Ring-testing.sqlite"},
      {1765955700999, 1, "20251217-071500-Ring-practice.sqlite"},
      {1765955700000, 5, "20251217-071500-Ring-qualifying.sqlite"},
      {1765955700000, 6, "20251217-071500-Ring-warmup.sqlite"},
      {1765955700000, 99, "20251217-071500-Ring-unknown.sqlite"},
      {1765955700000, -3, "20251217-071500-Ring-unknown.sqlite"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordingFiles::FileName(c.startMs, Header("Ring", c.number)), c.name);
}

// Times far outside the calendar (a session time the simulator never sends)
// still give a name that sorts and stays one path component.
TEST(RecordingFileName, AStartOutsideTheCalendarStillGivesAPlainName) {
  // Only portability and the tail are checked for these extremes; what the date part holds is left
  // open.
  for (const std::int64_t startMs : {INT64_MAX, INT64_MIN, std::int64_t{-1}}) {
    const std::string name = RecordingFiles::FileName(startMs, Header("Ring"));
    EXPECT_TRUE(Portable(name)) << name;
    // 17 is the length of "-Ring-race.sqlite".
    EXPECT_EQ(name.substr(name.size() - 17), "-Ring-race.sqlite") << name;
  }
}

class RecordingRetention : public ::testing::Test {
 protected:
  struct File {
    std::string name;
    std::uintmax_t bytes;
    double ageDays;
  };

  // The file is filled with 'r' to its byte count, and its write time is set ageDays before now,
  // with fractional days converted to the file clock's duration.
  void Make(const File& file) const {
    dir.Write(file.name, std::string(file.bytes, 'r'));
    const auto age = std::chrono::duration_cast<fs::file_time_type::duration>(
        std::chrono::duration<double, std::ratio<86400>>(file.ageDays));
    fs::last_write_time(dir.Path(file.name), fs::file_time_type::clock::now() - age);
  }

  // Sorted so the comparison does not depend on directory iteration order.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDirectory dir;
};

// Three recordings a day apart, 1000 bytes each (the newest with its
// write-ahead log), and files that are not recordings: those are never
// counted nor deleted, whatever their age or size.
TEST_F(RecordingRetention, DeletesTheOldestBeyondTheBoundsAndNothingElse) {
  // The newest is 600 bytes plus a 400-byte log, 3000 bytes in all. At a bound of 2000, dropping
  // the oldest leaves 2000, which fits. At 1999 the middle must go too, which holds only if the
  // log is counted with its recording.
  const std::vector<File> recordings = {
      {"20261214-100000-Ring-race.sqlite", 1000, 3.2},
      {"20261215-100000-Ring-race.sqlite", 1000, 2.2},
      {"20261216-100000-Ring-race.sqlite", 600, 0.1},
      {"20261216-100000-Ring-race.sqlite-wal", 400, 0.1},
  };
  // These names differ from the pattern by a prefix, a short date, an extra suffix or an
  // upper-case extension. Each is older and larger than any recording, so counting or deleting one
  // would show.
  const std::vector<File> others = {
      {"notes.txt", 100000, 30.0},
      {"league.sqlite", 100000, 30.0},
      {"backup-20261201-100000-Ring-race.sqlite", 100000, 30.0},
      {"2026121-100000-Ring-race.sqlite", 100000, 30.0},
      {"20261201-100000-Ring-race.sqlite.bak", 100000, 30.0},
      {"20261201-100000-Ring-race.SQLITE", 100000, 30.0},
  };
  const std::string oldest = recordings[0].name, middle = recordings[1].name, newest = recordings[2].name;
  const std::string newestWal = recordings[3].name;

  // A zero keepDays or keepBytes means no bound of that kind, as the "no bounds" case shows. When
  // the oldest is being written at 1999 bytes it still counts toward the total: the middle goes,
  // leaving 2000, then the newest, leaving 1000.
  struct Case {
    const char* what;
    double keepDays;
    std::uintmax_t keepBytes;
    std::string writing;  // the file being written, "" for none
    std::vector<std::string> deleted;
  } cases[] = {
      {"no bounds", 0.0, 0, "", {}},
      {"all within", 7.0, 3000, "", {}},
      {"older than 3 days", 3.0, 0, "", {oldest}},
      {"older than 1 day", 1.0, 0, "", {oldest, middle}},
      {"older than a minute", 0.001, 0, "", {oldest, middle, newest}},
      {"2999 bytes: the oldest goes", 0.0, 2999, "", {oldest}},
      {"2000 bytes: the oldest only", 0.0, 2000, "", {oldest}},
      {"1999 bytes: the two oldest", 0.0, 1999, "", {oldest, middle}},
      {"1 byte: all", 0.0, 1, "", {oldest, middle, newest}},
      {"both bounds, the size the tighter", 3.0, 1500, "", {oldest, middle}},
      {"both bounds, the age the tighter", 1.0, 2500, "", {oldest, middle}},
      {"the oldest is being written", 0.0, 1999, oldest, {middle, newest}},
      {"the newest is being written", 0.001, 0, newest, {oldest, middle}},
      {"the one being written alone is too big", 0.0, 500, newest, {oldest, middle}},
      {"the one being written does not exist yet", 0.0, 1999, "20261217-100000-Ring-race.sqlite", {oldest, middle}},
  };
  // Every case rebuilds the same files, so each starts from identical ages and sizes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const File& file : recordings) Make(file);
    for (const File& file : others) Make(file);
    // A directory named like a recording must be neither counted nor deleted.
    dir.MakeDir("20261201-100000-Folder-race.sqlite");

    // An empty path means nothing is being written; a path to a file that does not exist yet must
    // not disturb pruning.
    const fs::path writing = c.writing.empty() ? fs::path() : dir.Path() / c.writing;
    // Prune returns the names it deleted; they are sorted because their order is not part of the
    // check.
    std::vector<std::string> deleted = RecordingFiles::Prune(dir.Path(), c.keepDays, c.keepBytes, writing);
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, c.deleted);

    std::vector<std::string> expected = {"20261201-100000-Folder-race.sqlite"};
    for (const File& file : others) expected.push_back(file.name);
    for (const File& file : recordings) {
      // A recording's log goes with it.
      const std::string main = file.name.substr(0, file.name.find(".sqlite") + 7);
      if (std::find(c.deleted.begin(), c.deleted.end(), main) == c.deleted.end()) expected.push_back(file.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Left(), expected);

    // The folder is emptied so the next case starts from nothing.
    for (const auto& entry : fs::directory_iterator(dir.Path())) fs::remove_all(entry.path());
  }
}

// Only names matching the pattern are listed, ordered by the start time in the name, since every
// file has the same age. A recording's size includes its side files, so 10 + 5 gives 15. A missing
// folder gives an empty list.
TEST_F(RecordingRetention, ListsOnlyRecordingsOldestFirst) {
  for (const File& file : std::vector<File>{{"20261216-100000-B-race.sqlite", 10, 0.0},
                                            {"20261214-230000-A-practice.sqlite", 10, 0.0},
                                            {"20261214-230000-A-practice.sqlite-shm", 5, 0.0},
                                            {"20261215-000000-Z-qualifying.sqlite", 10, 0.0},
                                            {"scratch.sqlite", 10, 0.0},
                                            {"readme.txt", 10, 0.0}})
    Make(file);
  std::vector<std::string> names;
  std::vector<std::uintmax_t> sizes;
  for (const RecordingFiles::Entry& entry : RecordingFiles::List(dir.Path())) {
    names.push_back(entry.path.filename().string());
    sizes.push_back(entry.bytes);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"20261214-230000-A-practice.sqlite", "20261215-000000-Z-qualifying.sqlite",
                                             "20261216-100000-B-race.sqlite"}));
  EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{15, 10, 10}));
  EXPECT_TRUE(RecordingFiles::List(dir.Path("missing")).empty());
}

}  // namespace
}  // namespace circuitcast::testing
