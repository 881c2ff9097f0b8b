#pragma once
// Well-behaved viewers polling a results server on threads of their own while
// something else misbehaves against it. Each records when its replies came, so
// a time window can be judged afterwards: did every viewer keep getting
// replies, and how long was the longest wait.
//
// Start and Stop from one thread; Between and Errors from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace circuitcast {

class GoodViewers {
 public:
  using Clock = std::chrono::steady_clock;

  struct Window {
    int viewers = 0;
    long long replies = 0;
    long long fewestReplies = 0;  // of any one viewer
    double longestGapMs = 0;      // of any one viewer, window edges included
    int errors = 0;               // failed polls (each is followed by a new connection)
    std::string firstError;
  };

  GoodViewers(std::string host, std::uint16_t port, int count, double rateHz);
  ~GoodViewers();
  GoodViewers(const GoodViewers&) = delete;
  GoodViewers& operator=(const GoodViewers&) = delete;

  /// Connects every viewer and starts its polling; false (with `error`) when one
  /// cannot connect or is refused.
  bool Start(std::string& error);
  void Stop();

  Window Between(Clock::time_point from, Clock::time_point to) const;

 private:
  struct Viewer {
    std::vector<Clock::time_point> replies;
    std::vector<std::pair<Clock::time_point, std::string>> errors;
  };
  void Run(std::size_t index);

  const std::string host_;
  const std::uint16_t port_;
  const std::chrono::microseconds interval_;
  mutable std::mutex mutex_;
  std::vector<Viewer> viewers_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
};

}  // namespace circuitcast
