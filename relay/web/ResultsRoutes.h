#pragma once
// GET /api/results (the live session's, or a kept recording's, as JSON or
// CSV) and GET /api/recordings (the sessions kept in the relay's recording
// folder). A recording is named by its file name exactly as the listing gives
// it: the name is compared against the folder's entries and the entry's own
// path is opened, so nothing in a request ever forms a path.
//
// A recording's results are read whole (every sample decoded and fed to the
// analytics) on the I/O thread the first time they are asked for; a few are
// kept, keyed by name, size and modification time, so a finished file costs
// that once. Owned by the WebHub; I/O thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RaceAnalytics.h"
#include "RaceResults.h"
#include "RequestContext.h"
#include "WebRoutes.h"

namespace circuitcast {

class ResultsRoutes {
 public:
  struct Query {
    bool csv = false;
    std::optional<std::string> recording;  // percent-decoded
  };

  /// `analytics` are the live session's and must outlive the routes.
  explicit ResultsRoutes(const RaceAnalytics& analytics) : analytics_(analytics) {}

  /// The folder the relay records into; empty when it records nothing.
  void SetFolder(std::filesystem::path folder) { folder_ = std::move(folder); }
  /// The newest live sample, which the analytics have just taken; copied.
  void TakeSample(const SnapshotView& view);

  WebRoutes::Response Results(const WebRoutes::Request& request);
  WebRoutes::Response Recordings(const WebRoutes::Request& request);

  /// Reads a /api/results query: "format" (csv or json, default json) and
  /// "recording", each at most once, nothing else. False with the reason.
  static bool ParseQuery(std::string_view target, Query& query, std::string& reason);
  /// A name that could be a file of the folder: not empty, at most 255 bytes,
  /// no '/', '\\' or control character, not "." or "..".
  static bool PlausibleName(std::string_view name);
  /// The download's file name: letters, digits, '.', '-' and '_' of `stem`
  /// (others '_'), then `extension`.
  static std::string DownloadName(std::string_view stem, std::string_view extension);

 private:
  struct Kept {
    std::uintmax_t bytes = 0;
    std::filesystem::file_time_type modified;
  };
  struct KeptResults : Kept {
    std::string name;
    SessionResults results;
  };
  struct KeptSummary : Kept {
    std::string json;  // the listing's entry
  };

  WebRoutes::Response Download(const WebRoutes::Request& request, const SessionResults& results, bool csv,
                               const std::string& stem) const;

  const RaceAnalytics& analytics_;
  std::filesystem::path folder_;
  bool haveSample_ = false;
  SessionInfoRecord info_{};
  SessionStatusRecord status_{};
  std::vector<VehicleUpdateRecord> updates_;
  std::vector<KeptResults> keptResults_;  // the newest last
  std::unordered_map<std::string, KeptSummary> keptSummaries_;
};

}  // namespace circuitcast
