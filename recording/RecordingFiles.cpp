/*
 * Names, lists, continues and prunes the recording files of one folder. FileName builds names
 * whose leading UTC stamp makes name order the order of starts, and IsRecordingName recognises
 * exactly that form. List keeps only such files, adds the sizes of their side files and sorts them
 * by name. FindContinuable walks that list newest first and Prune oldest first.
 */
#include "RecordingFiles.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "RecordingReader.h"
#include "WireText.h"

namespace circuitcast {

namespace fs = std::filesystem;

std::string RecordingFiles::Sanitise(const std::string& track) {
  std::string out;
  for (const char c : track) {
    // One output character per input character, capped at 40, e.g. "Le Mans 24h" becomes
    // "Le_Mans_24h".
    if (out.size() >= 40) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out.push_back(plain ? c : '_');
  }
  // Only an empty track name gives empty output, and that becomes "track".
  return out.empty() ? std::string("track") : out;
}

std::string RecordingFiles::FileName(std::int64_t startMs, const SessionInfoRecord& header) {
  const std::time_t seconds = static_cast<std::time_t>(startMs / 1000);
  std::tm utc{};
  // A stamp of the same width, kept when the time cannot be converted.
  char stamp[32] = "00000000-000000";
  // A start outside years 0 to 9999 would not fit the stamp's width (or the
  // calendar): such a file still gets a name of the same form.
  if (gmtime_r(&seconds, &utc) && utc.tm_year >= -1900 && utc.tm_year <= 9999 - 1900)
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return std::string(stamp) + "-" + Sanitise(WireText::Name(header.trackName, sizeof header.trackName)) + "-" +
         WireText::SessionKind(header.sessionNumber) + kExtension;
}

bool RecordingFiles::IsRecordingName(const std::string& name) {
  // "YYYYMMDD-HHMMSS-" then at least "t-k" and the extension.
  const std::string extension = kExtension;
  // 16 stamp characters, at least three for track, dash and kind, then the extension: with
  // ".sqlite" at least 26 characters.
  if (name.size() < 16 + 3 + extension.size() || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  // Positions 8 and 15 must be '-' and every other one of the first 16 a digit, as in
  // "DDDDDDDD-DDDDDD-".
  for (std::size_t i = 0; i < 16; ++i) {
    const bool dash = i == 8 || i == 15;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

std::vector<RecordingFiles::Entry> RecordingFiles::List(const fs::path& dir) {
  std::vector<Entry> entries;
  std::error_code ec;
  // Any error ends the walk quietly, so a missing or unreadable folder gives an empty list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    // Only names this program gives: a folder shared with other files (another
    // program's database included) loses nothing to the retention.
    if (!IsRecordingName(path.filename().string()) || !it->is_regular_file(ec)) continue;
    Entry entry;
    entry.path = path;
    entry.bytes = fs::file_size(path, ec);
    // A side file that does not exist adds nothing to the size.
    for (const char* side : {"-wal", "-shm", "-samples", "-samples2"}) {
      std::error_code sideError;
      const auto size = fs::file_size(path.string() + side, sideError);
      if (!sideError) entry.bytes += size;
    }
    entry.modified = fs::last_write_time(path, ec);
    entries.push_back(std::move(entry));
  }
  // The names begin with the fixed-width stamp, so sorting by name sorts by start time.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.path.filename() < b.path.filename(); });
  return entries;
}

fs::path RecordingFiles::FindContinuable(const fs::path& dir, const SessionInfoRecord& header, double time) {
  const std::vector<Entry> entries = List(dir);
  // Newest first, so the first file that qualifies is the newest; files that fail to open are
  // passed over.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::string error;
    auto reader = RecordingReader::Open(it->path.string(), error);
    if (!reader) continue;
    const RecordingReader::Summary& info = reader->Info();
    // The track and the session identify it; the end time and lap limit a
    // simulator may revise during the session.
    if (info.track != WireText::Name(header.trackName, sizeof header.trackName) ||
        info.sessionNumber != header.sessionNumber)
      continue;
    // The file needs a last time (not -1), no later than the new sample and at most kContinueGap
    // before it: last 1000 and time 1500 continues, time 1700 does not.
    if (info.lastTime < 0.0 || info.lastTime > time || time - info.lastTime > kContinueGap) continue;
    return it->path;
  }
  return {};
}

std::vector<std::string> RecordingFiles::Prune(const fs::path& dir, double keepDays, std::uintmax_t keepBytes,
                                               const fs::path& keep) {
  std::vector<Entry> entries = List(dir);
  std::uintmax_t total = 0;
  for (const Entry& entry : entries) total += entry.bytes;
  const auto now = fs::file_time_type::clock::now();
  // keepDays converted to the file clock's duration, e.g. 1.5 days is 129600 seconds.
  const auto maxAge = std::chrono::duration_cast<fs::file_time_type::duration>(
      std::chrono::duration<double, std::ratio<86400>>(keepDays));
  std::vector<std::string> deleted;
  std::error_code ec;
  for (const Entry& entry : entries) {
    const bool tooOld = keepDays > 0.0 && now - entry.modified > maxAge;
    // total shrinks as files go, so once it is within keepBytes only age deletes more; List's
    // order makes the oldest go first.
    const bool tooMuch = keepBytes > 0 && total > keepBytes;
    if (!tooOld && !tooMuch) continue;
    // Compared by file identity, not by spelling, so another path to the file being written still
    // spares it.
    if (!keep.empty() && fs::equivalent(entry.path, keep, ec)) continue;
    // A main file that cannot be removed keeps its side files and its bytes still count toward
    // total.
    if (!fs::remove(entry.path, ec)) continue;
    for (const char* side : {"-wal", "-shm", "-samples", "-samples2"}) fs::remove(entry.path.string() + side, ec);
    total -= entry.bytes;
    deleted.push_back(entry.path.filename().string());
  }
  return deleted;
}

}  // namespace circuitcast
