/*
 * Serves the live session's results and the recordings kept in the relay's folder. Results parses
 * the query, then either classifies the live sample that TakeSample copied against the shared
 * analytics, or finds a recording by comparing the requested name with the folder's listing and
 * reads its results, keeping a few in keptResults_. Recordings lists the folder, reusing each
 * file's cached JSON entry while its stamp (its size plus that of its side files, and their newest
 * write time) is unchanged. Both start from WebRoutes::Text for the common headers and then
 * replace the body, so prepare_payload must run last.
 */
#include "ResultsRoutes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <utility>

#include <boost/beast/http/field.hpp>
#include <nlohmann/json.hpp>

#include "RecordingFiles.h"
#include "RecordingReader.h"
#include "RecordingResults.h"
#include "SampleLog.h"
#include "ResultsFormat.h"
#include "WireText.h"

namespace circuitcast {

namespace http = boost::beast::http;
namespace fs = std::filesystem;

namespace {

// The dump handler that writes invalid UTF-8 sequences as U+FFFD instead of throwing.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// Recordings whose results are kept read; a page downloads one at a time.
constexpr std::size_t kKeptResults = 4;

// The value 0 to 15 of one hex digit in either case, or -1 so that Decode rejects the escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of one query value; false on a broken escape.
bool Decode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow the '%', so a '%' among the last two characters, as in "a%4", is a
    // broken escape.
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    // Example: "%2F" gives 2*16+15 = 47, the byte '/'. A '+' is copied as it is, not turned into a
    // space.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// What tells whether a recording changed: it changes while it is written in
// its -wal file and its side files (a sample a second, a block a minute), the
// main file only at a checkpoint, so all count; the -shm index does not
// (opening a file to read it may make one).
struct Stamp {
  std::uintmax_t bytes = 0;
  fs::file_time_type modified;
};

// Sums the sizes of the main file and of whichever of its -wal and two sample logs exist, and
// takes the newest of their write times.
Stamp StampOf(const RecordingFiles::Entry& entry) {
  Stamp stamp;
  std::error_code ec;
  stamp.bytes = fs::file_size(entry.path, ec);
  // A main file that cannot be sized counts as zero bytes, so the stamp is still made.
  if (ec) stamp.bytes = 0;
  stamp.modified = entry.modified;
  const std::string file = entry.path.string();
  // Example: a 4096-byte main file with an 8192-byte -wal and no sample logs stamps 12288 bytes,
  // at the newer of the two write times; an absent side file is skipped.
  for (const std::string& beside : {file + "-wal", SampleLog::PathOf(file, 0), SampleLog::PathOf(file, 1)}) {
    const std::uintmax_t bytes = fs::file_size(beside, ec);
    if (ec) continue;
    stamp.bytes += bytes;
    const fs::file_time_type modified = fs::last_write_time(beside, ec);
    if (!ec) stamp.modified = std::max(stamp.modified, modified);
  }
  return stamp;
}

// The reader's message without the folder: a client is told what is wrong
// with the file it named, not where the relay keeps it.
std::string WithoutFolder(const std::string& error, const fs::path& path) {
  // Example: "/data/rec/x.db: not a recording" becomes "x.db: not a recording"; a message without
  // that prefix is returned unchanged.
  const std::string prefix = path.string() + ": ";
  if (error.compare(0, prefix.size(), prefix) == 0)
    return path.filename().string() + ": " + error.substr(prefix.size());
  return error;
}

}  // namespace

void ResultsRoutes::TakeSample(const SnapshotView& view) {
  // Copied so that a later /api/results can classify the live session from it; only the first
  // vehicleCount updates are taken.
  info_ = *view.sessionInfo;
  status_ = *view.status;
  updates_.assign(view.updates, view.updates + view.status->vehicleCount);
  haveSample_ = true;
}

bool ResultsRoutes::PlausibleName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::string ResultsRoutes::DownloadName(std::string_view stem, std::string_view extension) {
  std::string out;
  // At most the first 120 bytes of the stem are kept, and each byte outside the allowed set
  // becomes '_': "Spa 24h" gives "Spa_24h", and a multibyte UTF-8 letter gives one '_' per byte.
  for (const char c : stem.substr(0, 120)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
    out += safe ? c : '_';
  }
  // The leading '_' keeps the name from being empty or starting with a dot: "" becomes "_" and
  // ".x" becomes "_.x".
  if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
  return out + std::string(extension);
}

bool ResultsRoutes::ParseQuery(std::string_view target, Query& query, std::string& reason) {
  // Reset first so that no field survives from an earlier call; with no '?' the defaults stand,
  // meaning JSON of the live session.
  query = Query();
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return true;
  std::string_view rest = target.substr(mark + 1);
  const std::size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  bool sawFormat = false;
  while (!rest.empty()) {
    // find gives npos when there is no '&', which min turns into the end of rest, so the last item
    // is taken whole.
    const std::size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view item = rest.substr(0, end);
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
    // Empty items, as in "a=1&&b=2" or after a trailing '&', are skipped.
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    std::string value;
    // An item without '=' is refused as well as a broken escape; the key is not decoded, so it
    // must be written plainly.
    if (equals == std::string_view::npos || !Decode(item.substr(equals + 1), value)) {
      reason = "a query item is key=value, the value percent-encoded";
      return false;
    }
    if (key == "format") {
      if (sawFormat) {
        reason = "format is given twice";
        return false;
      }
      sawFormat = true;
      if (value != "csv" && value != "json") {
        reason = "format is csv or json";
        return false;
      }
      query.csv = value == "csv";
    } else if (key == "recording") {
      if (query.recording) {
        reason = "recording is given twice";
        return false;
      }
      if (!PlausibleName(value)) {
        reason = "recording is a file name as /api/recordings lists it (no '/', '\\' or '..')";
        return false;
      }
      query.recording = std::move(value);
    } else {
      reason = "the query keys are format (csv or json) and recording (a name from /api/recordings)";
      return false;
    }
  }
  return true;
}

WebRoutes::Response ResultsRoutes::Download(const WebRoutes::Request& request, const SessionResults& results,
                                            bool csv, const std::string& stem) const {
  // Its empty body and content type are replaced below, and prepare_payload then sets the length
  // from the final body.
  WebRoutes::Response response =
      WebRoutes::Text(request, http::status::ok, "");  // the server, no-store and keep-alive headers
  response.set(http::field::content_type, csv ? "text/csv; charset=utf-8" : "application/json");
  response.set(http::field::content_disposition,
               "attachment; filename=\"" + DownloadName(stem + "-results", csv ? ".csv" : ".json") + "\"");
  response.set("X-Content-Type-Options", "nosniff");
  // Texts from a file could be anything: bytes that are not UTF-8 are
  // replaced rather than thrown over.
  response.body() = std::make_shared<const std::string>(
      csv ? ResultsFormat::Csv(results) : ResultsFormat::Json(results).dump(-1, ' ', false, kReplace));
  response.prepare_payload();
  return response;
}

WebRoutes::Response ResultsRoutes::Results(const WebRoutes::Request& request) {
  Query query;
  std::string reason;
  if (!ParseQuery(request.target(), query, reason)) return WebRoutes::Text(request, http::status::bad_request, reason);

  if (!query.recording) {
    // Without a copied sample, or while the analytics report a negative time, the answer is 404
    // instead of a classification.
    if (!haveSample_ || analytics_.Time() < 0.0f)
      return WebRoutes::Text(request, http::status::not_found, "no live session yet");
    const SessionResults results = RaceResults::Classify(analytics_, info_, status_, updates_);
    return Download(request, results, query.csv,
                    "live-" + RecordingFiles::Sanitise(results.track) + "-" + results.kind);
  }

  if (folder_.empty())
    return WebRoutes::Text(request, http::status::not_found, "this relay keeps no recordings (--no-record)");
  // The name is only ever compared: the path opened is the folder entry's own.
  const std::vector<RecordingFiles::Entry> entries = RecordingFiles::List(folder_);
  // The decoded name must equal a listed file name byte for byte.
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const RecordingFiles::Entry& e) {
    return e.path.filename().string() == *query.recording;
  });
  if (entry == entries.end())
    return WebRoutes::Text(request, http::status::not_found, "no recording of that name (see /api/recordings)");

  const std::string name = entry->path.filename().string();
  const Stamp stamp = StampOf(*entry);
  // A kept entry counts only while its name, size and modification time all match, so a write to
  // the recording or to one of its side files makes it stale.
  auto kept = std::find_if(keptResults_.begin(), keptResults_.end(), [&](const KeptResults& k) {
    return k.name == name && k.bytes == stamp.bytes && k.modified == stamp.modified;
  });
  if (kept == keptResults_.end()) {
    KeptResults fresh;
    fresh.name = name;
    fresh.bytes = stamp.bytes;
    fresh.modified = stamp.modified;
    std::string error;
    // A failed read returns before the cache is touched, so the kept entries stay as they were.
    if (!RecordingResults::Read(entry->path.string(), fresh.results, error))
      return WebRoutes::Text(request, http::status::internal_server_error, WithoutFolder(error, entry->path));
    // Older entries of the same name are dropped first, so one recording never holds two places.
    keptResults_.erase(std::remove_if(keptResults_.begin(), keptResults_.end(),
                                      [&](const KeptResults& k) { return k.name == name; }),
                       keptResults_.end());
    // At four entries the oldest is dropped; a hit does not move its entry, so eviction follows
    // the order of reading, not of use.
    if (keptResults_.size() >= kKeptResults) keptResults_.erase(keptResults_.begin());
    keptResults_.push_back(std::move(fresh));
    // Points at the entry just pushed, which is now last.
    kept = keptResults_.end() - 1;
  }
  return Download(request, kept->results, query.csv, entry->path.stem().string());
}

WebRoutes::Response ResultsRoutes::Recordings(const WebRoutes::Request& request) {
  const std::string_view target = request.target();
  const std::size_t mark = target.find('?');
  // A bare trailing '?' passes; anything after it is refused.
  if (mark != std::string_view::npos && mark + 1 < target.size())
    return WebRoutes::Text(request, http::status::bad_request, "/api/recordings takes no query");

  using nlohmann::json;
  const std::vector<RecordingFiles::Entry> entries =
      folder_.empty() ? std::vector<RecordingFiles::Entry>() : RecordingFiles::List(folder_);
  std::unordered_map<std::string, KeptSummary> summaries;
  std::string body = "{\"recording\":";
  body += folder_.empty() ? "false" : "true";
  body += ",\"recordings\":[";
  // The newest first: what a person looks for is usually the last session.
  bool first = true;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string name = it->path.filename().string();
    const Stamp stamp = StampOf(*it);
    KeptSummary summary;
    const auto known = keptSummaries_.find(name);
    if (known != keptSummaries_.end() && known->second.bytes == stamp.bytes &&
        known->second.modified == stamp.modified) {
      summary = known->second;
    } else {
      summary.bytes = stamp.bytes;
      summary.modified = stamp.modified;
      // Only a new file, or one whose stamp changed, is opened; its entry is built once and kept
      // as text.
      json item = {{"name", WireText::Name(name.data(), name.size())}, {"bytes", stamp.bytes}};
      std::string error;
      const std::unique_ptr<RecordingReader> reader = RecordingReader::Open(it->path.string(), error);
      if (!reader) {
        const std::string what = WithoutFolder(error, it->path);
        // A file that cannot be opened still gets an entry, carrying the folder-free reason in
        // "error" instead of the summary keys.
        item["error"] = WireText::Name(what.data(), what.size());
      } else {
        const RecordingReader::Summary& info = reader->Info();
        item["track"] = info.track;
        item["session"] = info.sessionNumber;
        item["kind"] = info.kind;
        item["start"] = info.startMs;
        // Length in seconds, rounded to milliseconds: firstTime 12.5 and lastTime 3612.5004 give
        // 3600.0. It is null when firstTime is negative or lastTime comes before it.
        item["length"] = info.firstTime >= 0.0 && info.lastTime >= info.firstTime
                             ? json(std::round((info.lastTime - info.firstTime) * 1000.0) / 1000.0)
                             : json(nullptr);
        item["cars"] = info.cars;
      }
      // kReplace keeps names from files that are not valid UTF-8 from throwing in dump.
      summary.json = item.dump(-1, ' ', false, kReplace);
    }
    if (!first) body += ',';
    first = false;
    body += summary.json;
    summaries.emplace(name, std::move(summary));
  }
  body += "]}";
  // Only the files still there stay known.
  keptSummaries_ = std::move(summaries);

  WebRoutes::Response response = WebRoutes::Text(request, http::status::ok, "");
  response.set(http::field::content_type, "application/json");
  response.set("X-Content-Type-Options", "nosniff");
  // The body is joined from the kept entry strings rather than dumped from one JSON tree, so
  // cached entries are reused without being parsed again.
  response.body() = std::make_shared<const std::string>(std::move(body));
  response.prepare_payload();
  return response;
}

}  // namespace circuitcast
