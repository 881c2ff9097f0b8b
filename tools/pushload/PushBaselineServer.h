#pragma once
// The least a push server can do, as the baseline of a push load run: accept
// WebSocket clients on 127.0.0.1 and once a period send every client the same
// prebuilt message of a given size, stamped like the relay's ("seq",
// "receivedAt"); a client still writing the previous one skips it. No JSON
// building, no HTTP routes, no limits.
//
// Runs on the calling thread until *stop is set (checked every 100 ms).
#include <cstddef>
#include <cstdint>

namespace circuitcast {

class PushBaselineServer {
 public:
  PushBaselineServer(std::size_t messageBytes, int periodMs) : messageBytes_(messageBytes), periodMs_(periodMs) {}
  /// Listens on 127.0.0.1:port (0: any), calls `ready` with the port, serves.
  /// False when it cannot listen.
  bool Run(std::uint16_t port, void (*ready)(std::uint16_t), const volatile bool* stop);

 private:
  std::size_t messageBytes_;
  int periodMs_;
};

}  // namespace circuitcast
