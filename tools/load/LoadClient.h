#pragma once
// Plays many viewers at once against one results server: opens the
// connections, handshakes, then asks each for UpdateData at a steady rate and
// measures the round trip of every reply. One thread drives all connections
// on an event loop.
#include <cstdint>
#include <string>
#include <vector>

namespace circuitcast {

struct LoadSettings {
  std::string host = "127.0.0.1";
  int port = 34647;
  int viewers = 200;
  double rate = 10.0;      // requests per second per viewer
  double duration = 60.0;  // seconds of polling after all viewers connected
  /// Follow the change marks as a viewer does: SessionInfo and VehicleInfo when
  /// a reply's mask says so (and, with `context`, the race-context type of each
  /// context bit), sent with the viewer's next UpdateData request.
  bool followMarks = false;
  /// Also ask the race-context types once after the handshake (implies followMarks).
  bool context = false;
};

struct LoadResult {
  int connected = 0;
  int connectFailures = 0;
  int handshakesRefused = 0;  // result other than 0, or no proper reply
  int closedByServer = 0;
  int malformedReplies = 0;
  long long requests = 0;
  long long replies = 0;
  long long unanswered = 0;  // requests without a reply when the run ended
  std::size_t replyBytes = 0;  // length of the last UpdateData reply
  std::uint64_t bytesReceived = 0;  // every reply of every type, headers included
  double seconds = 0.0;
  std::vector<double> latencies;  // ms, one per reply

  long long Errors() const {
    return connectFailures + handshakesRefused + closedByServer + malformedReplies + unanswered;
  }
  double RepliesPerSecond() const { return seconds > 0 ? static_cast<double>(replies) / seconds : 0.0; }
  /// Bytes received per second and viewer, every reply counted.
  double BytesPerViewerSecond() const {
    return seconds > 0 && connected > 0 ? static_cast<double>(bytesReceived) / seconds / connected : 0.0;
  }
  /// Latency at `fraction` (0.5, 0.99) of the sorted replies, ms; 0 without replies.
  double Percentile(double fraction) const;
};

class LoadClient {
 public:
  explicit LoadClient(const LoadSettings& settings) : settings_(settings) {}
  /// Runs the whole load; `stop` ends it early (a signal).
  LoadResult Run(const volatile bool* stop = nullptr);

 private:
  LoadSettings settings_;
};

}  // namespace circuitcast
