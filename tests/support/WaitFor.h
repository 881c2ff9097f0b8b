#pragma once
// Bounded waits for what another thread or process does: a condition, or a
// text turning up in a log file. Every wait has a deadline, generous enough
// for a loaded machine; none relies on timing otherwise. Test thread only.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace circuitcast::testing {

/// Checks `done` every few milliseconds until it holds or `timeout` has
/// passed; whether it held.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Another thread or process is at work; there is no event of ours to wait on.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

/// How often `part` occurs in `text`, overlapping occurrences included.
inline int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/// Waits until the file at `path` holds `part` at least `times` times.
inline bool WaitForLogText(const std::filesystem::path& path, const std::string& part, int times = 1,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return WaitUntil(
      [&] {
        std::ifstream in(path, std::ios::binary);
        return CountOf(std::string(std::istreambuf_iterator<char>(in), {}), part) >= times;
      },
      timeout);
}

}  // namespace circuitcast::testing
