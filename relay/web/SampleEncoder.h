#pragma once
// Turns the relay's samples into the JSON the web clients read: the body of
// GET /api/session, the push channel's "full" message and the "delta" against
// the sample before, each built once per sample and shared by every client.
//
// Used on the web server's I/O thread only; owned by the WebHub (tests use it
// directly).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RaceContext.h"
#include "RaceEvent.h"
#include "RequestContext.h"
#include "UpstreamState.h"

namespace circuitcast {

class SampleEncoder {
 public:
  using Text = std::shared_ptr<const std::string>;

  /// What goes out for the newest sample.
  struct Output {
    std::uint64_t seq = 0;  // 0 until the first sample
    Text session;           // GET /api/session
    std::string etag;       // quoted; changes whenever `session` does
    Text full;              // "full" message
    Text delta;             // "delta" from seq - 1; null when everyone needs `full`
  };

  SampleEncoder();

  /// Encodes a new sample; `receivedAtMs` is the Unix time in milliseconds at
  /// which the relay got it (push clients measure their delay against it).
  /// `context` is the race context the upstream answered, or nullptr when it
  /// never did (an older server): the context fields are then null and
  /// "contextAvailable" false.
  const Output& Publish(const SnapshotView& view, UpstreamState state, std::int64_t receivedAtMs,
                        const RaceContext* context = nullptr);
  /// A new state without a new sample: rebuilds session and full (same seq).
  const Output& SetState(UpstreamState state);
  /// The outline's ETag (quoted) or "" for none: rebuilds session and full.
  const Output& SetTrackEtag(const std::string& etag);
  /// The next Publish carries no delta.
  void ForceFull() { forceFull_ = true; }

  const Output& Current() const { return out_; }
  UpstreamState State() const { return state_; }

  /// "waiting", "live" or "stale".
  static const char* StateName(UpstreamState state);
  /// "testing", "practice", "qualifying", "warmup", "race" or "unknown".
  static const char* SessionKind(std::int32_t sessionNumber);
  /// A name field as UTF-8: kept when it is valid UTF-8, else read as ISO-8859-1.
  static std::string NameText(const char* field, std::size_t size);

  /// The session phase's JSON name: "before", "reconnaissance", "grid-walk",
  /// "formation", "countdown", "green", "full-course-yellow", "stopped",
  /// "over"; "unknown" for any other value.
  static const char* PhaseName(std::int8_t gamePhase);
  /// The full-course yellow's stage: "invalid", "none", "pending",
  /// "pits-closed", "pit-lead-lap", "pits-open", "last-lap", "resume",
  /// "race-halt"; "unknown" for any other value.
  static const char* YellowName(std::int8_t yellowFlagState);
  /// One race-control event as the API and the push channel carry it.
  static nlohmann::json EventObject(const RaceEvent& event);

 private:
  void Rebuild();

  nlohmann::json session_;            // the /api/session object
  std::vector<nlohmann::json> cars_;  // this sample's car objects, wire order
  std::vector<std::uint8_t> slots_;   // their slots
  SessionInfoRecord info_{};          // the session header last encoded
  bool haveSample_ = false;
  bool forceFull_ = false;
  UpstreamState state_ = UpstreamState::kWaiting;
  std::string trackEtag_;
  std::uint64_t version_ = 0;  // counts session bodies, for the ETag
  std::string epoch_;          // this encoder's start, for the ETag
  Output out_;
};

}  // namespace circuitcast
