/*
 * Runs `count` viewer threads that each poll a results server through ResultsProbe at `rateHz`,
 * recording under one mutex the time of every good reply and every failure, and Between summarizes
 * a time window of those records. Start first connects each viewer once in turn and gives up at
 * the first failure, then starts one thread per viewer; Stop sets the shared flag and joins them.
 * A viewer whose poll fails drops its connection and reconnects on its next pass.
 */
#include "GoodViewers.h"

#include <algorithm>

#include "ResultsProbe.h"

namespace circuitcast {

namespace {
constexpr int kReplyTimeoutMs = 5000;
}

GoodViewers::GoodViewers(std::string host, std::uint16_t port, int count, double rateHz)
    : host_(std::move(host)),
      port_(port),
      interval_(static_cast<long long>(1e6 / rateHz)),
      viewers_(static_cast<std::size_t>(count)) {}

GoodViewers::~GoodViewers() { Stop(); }

bool GoodViewers::Start(std::string& error) {
  // Each viewer proves it can connect before the polling threads start.
  for (std::size_t i = 0; i < viewers_.size(); ++i) {
    // Each trial probe is destroyed at the end of its pass; the threads open connections of their
    // own.
    ResultsProbe probe(kReplyTimeoutMs);
    if (probe.Connect(host_, port_) != ResultsProbe::Status::kOk) {
      error = "good viewer " + std::to_string(i + 1) + ": " + probe.Error();
      return false;
    }
  }
  stop_ = false;
  for (std::size_t i = 0; i < viewers_.size(); ++i) threads_.emplace_back(&GoodViewers::Run, this, i);
  return true;
}

void GoodViewers::Stop() {
  stop_ = true;
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void GoodViewers::Run(std::size_t index) {
  auto fail = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    viewers_[index].errors.emplace_back(Clock::now(), text);
  };
  std::unique_ptr<ResultsProbe> probe;
  Clock::time_point next = Clock::now();
  while (!stop_) {
    if (!probe) {
      probe = std::make_unique<ResultsProbe>(kReplyTimeoutMs);
      if (probe->Connect(host_, port_) != ResultsProbe::Status::kOk) {
        fail("connect: " + probe->Error());
        probe.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
    }
    // Without the strip; the first Poll of a new connection falls into FetchAll, since it has no
    // session yet.
    if (probe->Poll(false) == ResultsProbe::Status::kOk) {
      std::lock_guard<std::mutex> lock(mutex_);
      viewers_[index].replies.push_back(Clock::now());
    } else {
      fail(probe->Error());
      probe.reset();
    }
    next += interval_;
    const auto now = Clock::now();
    // After an overrun the schedule restarts from now instead of firing polls back to back to
    // catch up.
    if (next < now) next = now;
    while (!stop_ && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

GoodViewers::Window GoodViewers::Between(Clock::time_point from, Clock::time_point to) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Window w;
  w.viewers = static_cast<int>(viewers_.size());
  bool first = true;
  for (const Viewer& v : viewers_) {
    long long count = 0;
    Clock::time_point last = from;
    double gap = 0;
    for (const auto& t : v.replies) {
      if (t < from || t > to) continue;
      ++count;
      // The first gap runs from the window start and the last to its end: a window of 0 to 1000 ms
      // with replies at 100 and 600 gives gaps of 100, 500 and 400, so 500; a viewer with no reply
      // gets the whole window.
      gap = std::max(gap, std::chrono::duration<double, std::milli>(t - last).count());
      last = t;
    }
    gap = std::max(gap, std::chrono::duration<double, std::milli>(to - last).count());
    w.replies += count;
    w.fewestReplies = first ? count : std::min(w.fewestReplies, count);
    w.longestGapMs = std::max(w.longestGapMs, gap);
    first = false;
    for (const auto& [t, text] : v.errors) {
      if (t < from || t > to) continue;
      // Counted across all viewers; firstError is the first in viewer order, not in time.
      if (w.errors++ == 0) w.firstError = text;
    }
  }
  return w;
}

}  // namespace circuitcast
