#pragma once
// Where the relay's data stands relative to its upstream, as the web clients
// are told it ("waiting", "live", "stale").
namespace circuitcast {

enum class UpstreamState {
  kWaiting,  // no sample received yet
  kLive,     // samples arriving
  kStale,    // upstream lost; the last sample is kept and served
};

}  // namespace circuitcast
