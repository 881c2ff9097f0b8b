#pragma once
// Many WebSocket clients of a relay's push channel on one thread (Asio): each
// connects, reads every message, and for each sample message ("full" or
// "delta") after its first takes the delay from the relay's stamp (its
// "receivedAt", Unix milliseconds at which the relay got the sample) to now.
// Client and relay share the machine's clock, so the delay is exact to the
// stamp's millisecond.
//
// Main thread only; Run blocks until the duration passed or *stop is set.
#include <cstdint>
#include <string>
#include <vector>

namespace circuitcast {

struct PushLoadSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8080;
  std::string path = "/api/live";
  int clients = 100;
  double duration = 30;  // seconds measured, after every client connected
  int connectAtOnce = 200;  // handshakes in flight at one time
  int serverPid = 0;  // when set, its CPU and memory over the measured time
};

struct PushLoadResult {
  int connected = 0;
  int connectFailures = 0;
  int closedByServer = 0;  // during the measured time
  double connectSeconds = 0;
  double seconds = 0;  // measured
  std::uint64_t messages = 0;
  std::uint64_t fulls = 0;
  std::uint64_t deltas = 0;
  std::uint64_t gaps = 0;  // a delta not continuing from the message before it
  std::uint64_t bytes = 0;  // message payloads
  std::vector<double> delaysMs;
  double serverCpuPercent = -1;  // of one core; -1: not measured
  double serverRssMb = -1;       // peak over the run
  double clientCpuPercent = -1;

  double Percentile(double p) const;
  double BytesPerClientPerSecond() const;
};

class PushLoadClient {
 public:
  explicit PushLoadClient(PushLoadSettings settings) : settings_(std::move(settings)) {}
  PushLoadResult Run(const volatile bool* stop);

 private:
  PushLoadSettings settings_;
};

}  // namespace circuitcast
