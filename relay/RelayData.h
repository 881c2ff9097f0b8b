#pragma once
// What the relay holds of its upstream and answers every client from: the
// timing history (the newest sample is what is served), the outline as it is
// being received, the last complete outline, the change marks stamped with
// every mask the upstream sends, and where the data stands (waiting, live,
// stale). Owned by the Relay; I/O thread only, so readers need no lock (the
// history's busy flag is still taken by the snapshot read, as everywhere).
#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "ChangeMarks.h"
#include "MessageHeader.h"
#include "RaceContext.h"
#include "RequestContext.h"
#include "TimingHistory.h"
#include "TrackStrip.h"
#include "UpstreamState.h"

namespace circuitcast {

class RelayData {
 public:
  /// Calls `reader` with the newest sample (or the live records before any).
  void ReadSnapshot(const RequestContext::SnapshotReader& reader);

  /// The last complete outline, or nullptr.
  std::shared_ptr<const TrackStrip> ServedStrip() const { return served_; }

  /// After an UpdateData was handled, with the sample count before it: true
  /// when it made a new sample (its time was later than the newest). The
  /// history drops samples older than its window by itself.
  bool SampleStored(std::int32_t countBefore);

  /// After a reply was stored: when the session names a track other than the
  /// outline being received, begins that one (BeginTrack) and returns true, so
  /// the source asks for its outline.
  bool TrackNamed();
  /// Starts receiving the outline of `name` afresh (the track changed); the
  /// old outline is no longer served.
  void BeginTrack(const std::string& name);
  /// After a Trackstrip chunk was stored: notes which points it carried; true
  /// when the received outline became complete and is now the one served.
  bool ChunkStored(const std::uint8_t* body, std::size_t bodyLength);
  /// An outline begun but not complete is forgotten (a lost upstream), so the
  /// next connection asks for it whole again.
  void DropPartialTrack();
  bool TrackComplete() const { return complete_; }

  /// After a race-context reply was stored (`changed` when it differed from
  /// what was held): the context counts as answered, and the change is marked
  /// for downstream viewers only now, so none fetches the old context.
  void ContextStored(MessageType type, bool changed);

  TimingHistory history;
  TrackStrip receiving;  // filled chunk by chunk by the reply handling
  ChangeMarks marks;
  UpstreamState state = UpstreamState::kWaiting;
  std::uint64_t samples = 0;  // new samples in the relay's life
  // The race context (classes, phase, weather, race-control lines) as the
  // upstream last answered it; contextAnswered stays false while the upstream
  // never answers the context types (an older server), so the features show as
  // unavailable.
  RaceContext context;
  bool contextAnswered = false;

 private:
  std::shared_ptr<const TrackStrip> served_;
  // (segment, first point) of every chunk received, and the points they carry.
  std::set<std::pair<std::uint8_t, std::uint32_t>> chunks_;
  std::uint64_t pointsReceived_ = 0;
  float lastSampleTime_ = -1.0f;
  bool complete_ = false;
};

}  // namespace circuitcast
