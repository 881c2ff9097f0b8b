#pragma once
// GET /api/history: the past of the session the relay follows, read from the
// recording it is writing. Session time is cut into stretches of a minute;
// "?stretch=N" answers the samples of session seconds [60N, 60N + 60) as the
// push channel's messages (a "full" one, then "delta"s, or "full" again where
// the cars change), with the identities then in effect. A stretch the
// recording has a sample after is closed and never changes, so it is served
// immutable for any HTTP cache to fan out; the open one is not stored. With
// no query the answer says which stretches there are.
//
// Opens the file read-only for each answer not kept (the recording's WAL lets
// it read while the relay writes); keeps the last few closed stretches so a
// crowd asking for the same minute costs one read. I/O thread only; owned by
// the WebHub.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "WebRoutes.h"

namespace circuitcast {

class HistoryRoute {
 public:
  static constexpr double kStretchSeconds = 60.0;
  /// Stretches past this are refused before the file is opened (a week).
  static constexpr std::int64_t kMaxStretch = 7 * 24 * 60;

  /// The recording being written, or "" when there is none.
  void SetRecording(const std::string& path);

  WebRoutes::Response Answer(const WebRoutes::Request& request);

  /// What a query asks for: nothing (the index) when absent or empty; the
  /// stretch for exactly "stretch=N" (decimal digits, at most kMaxStretch);
  /// an error for anything else.
  struct Query {
    bool valid = false;
    std::optional<std::int64_t> stretch;
  };
  static Query Parse(std::string_view target);

 private:
  struct Kept {
    std::string path;
    std::int64_t stretch = 0;
    std::shared_ptr<const std::string> body;
    std::string etag;
  };

  std::string path_;
  std::deque<Kept> kept_;  // closed stretches, newest at the back
};

}  // namespace circuitcast
