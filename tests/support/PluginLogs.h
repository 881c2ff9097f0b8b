#pragma once
// The plug-in's log files, named after the port it bound
// ("CircuitcastPlugin_<port>.log"), as the tests that start it find them.
#include <filesystem>
#include <string>

namespace circuitcast::testing {

/// The file name of the plug-in's log for `port`.
inline std::string PluginLogName(int port) { return "CircuitcastPlugin_" + std::to_string(port) + ".log"; }

/// The port of a plug-in log in `dir` other than the one of `except`, or 0
/// when there is none (or the folder cannot be read).
inline int FindLogPort(const std::filesystem::path& dir, int except = -1) {
  static const std::string kPrefix = "CircuitcastPlugin_";
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() != ".log") continue;
    const std::string stem = it->path().stem().string();
    if (stem.rfind(kPrefix, 0) != 0 || stem.size() == kPrefix.size() || stem.size() > kPrefix.size() + 5) continue;
    int port = 0;
    for (std::size_t i = kPrefix.size(); i < stem.size() && port >= 0; ++i)
      port = stem[i] >= '0' && stem[i] <= '9' ? port * 10 + (stem[i] - '0') : -1;
    if (port > 0 && port != except) return port;
  }
  return 0;
}

}  // namespace circuitcast::testing
