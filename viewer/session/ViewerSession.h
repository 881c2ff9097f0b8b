#pragma once
// What the viewer knows of its connection to a results server, without any
// toolkit: the mirrored timing history (one per connection attempt that got
// through, kept after a lost server), the track outline (one for the viewer's
// whole life), the race analytics that follow the history, the connection
// state the status line shows, the car the displays follow and the car a
// chart or list points at (highlighted everywhere). The results client fills the history and the outline through
// the main frame; the displays and the relay read them. Owned by the main frame;
// user-interface thread only.
#include <cstdint>
#include <memory>

#include "RaceAnalytics.h"
#include "TimingHistory.h"
#include "TrackStrip.h"

namespace circuitcast {

/// Where the connection to a results server stands.
enum class ConnectionState {
  kDisconnected,  // no client
  kConnecting,    // a client exists: connecting, or connected with the handshake not yet answered
  kConnected,     // the handshake accepted
};

class ViewerSession {
 public:
  /// The history of the current (or last lost) connection; null when there is none.
  TimingHistory* History() const { return history_.get(); }
  /// Replaces the history by an empty one; the followed car goes with the old data.
  TimingHistory& StartHistory();
  /// Forgets the history, its analytics and the followed and highlighted cars.
  void DropHistory();
  /// Changes whenever the history is started or dropped: tells a history
  /// from a later one that happens to get the same address.
  std::uint64_t HistoryGeneration() const { return generation_; }

  /// The race context (classes, vehicle names, stops and penalties per car;
  /// phase, yellows, lights and weather; race-control lines) the server
  /// answered on this connection; nullptr while it is unavailable: no
  /// connection, or a server that never answers it (one built before it).
  /// Vehicle record i is the car of the history's record i.
  const RaceContext* Context() const { return history_ ? history_->raceContext.get() : nullptr; }

  /// Lap records, bests, pit stops and stints of the history's session.
  RaceAnalytics& Analytics() { return analytics_; }
  const RaceAnalytics& Analytics() const { return analytics_; }
  /// Feeds the history's newest sample to the analytics (once per sample).
  void ObserveNewestSample();

  /// The track outline; the same object for the session's whole life.
  TrackStrip& Strip() { return strip_; }
  const TrackStrip& Strip() const { return strip_; }
  /// Gives the outline the history's track name when it has another (or none)
  /// and marks it not ready; true when it did, so the outline must be asked for.
  bool AdoptTrackName();

  ConnectionState Connection() const { return connection_; }
  void SetConnection(ConnectionState state) { connection_ = state; }

  /// Slot id of the car the track map follows; -1 for none.
  std::int32_t FollowedCar() const { return followedCar_; }
  void FollowCar(std::int32_t slot) { followedCar_ = slot; }

  /// Slot id of the car the pointer rests on in a chart or list; -1 for none.
  std::int32_t HighlightedCar() const { return highlightedCar_; }
  void HighlightCar(std::int32_t slot) { highlightedCar_ = slot; }

 private:
  std::unique_ptr<TimingHistory> history_;
  std::uint64_t generation_ = 0;
  RaceAnalytics analytics_;
  TrackStrip strip_;
  ConnectionState connection_ = ConnectionState::kDisconnected;
  std::int32_t followedCar_ = -1;
  std::int32_t highlightedCar_ = -1;
};

}  // namespace circuitcast
