#pragma once
// circuitcast-relay run as a child process in a directory of its own: its log
// file and what it printed ("relay.out") live there. Start waits until it
// names its two ports; Stop sends SIGTERM and returns the exit status. Every
// wait is bounded. Test thread only. Needs CIRCUITCAST_RELAY_PATH.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "WaitFor.h"

namespace circuitcast::testing {

class RelayProcess {
 public:
  explicit RelayProcess(std::filesystem::path directory) : dir(std::move(directory)) {
    std::filesystem::create_directories(dir);
  }
  ~RelayProcess() { Stop(); }
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  /// Runs the relay with `options` (its log goes to the directory) and waits
  /// until it serves; false when it did not within 30 s or exited.
  bool Start(const std::vector<std::string>& options) {
    if (!Spawn(options)) return false;
    const std::regex serving("Serving viewers on port ([0-9]+) and the web page on port ([0-9]+)");
    bool serves = false;
    // Until it names its ports, or has ended without.
    WaitUntil(
        [&] {
          std::smatch match;
          const std::string text = Output();
          if (std::regex_search(text, match, serving)) {
            port = static_cast<std::uint16_t>(std::stoi(match[1]));
            httpPort = static_cast<std::uint16_t>(std::stoi(match[2]));
            serves = true;
          }
          int status = 0;
          return serves || child_.Ended(status);
        },
        std::chrono::seconds(30));
    return serves;
  }

  /// Runs the relay with `options` until it exits by itself (at most 30 s);
  /// its exit status, or -1 when it had to be killed.
  int RunToExit(const std::vector<std::string>& options) {
    if (!Spawn(options)) return -1;
    return child_.Wait(std::chrono::seconds(30));
  }

  /// SIGTERM, then the exit status (-1 when it had to be killed or was not running).
  int Stop() { return child_.Stop(std::chrono::seconds(20)); }

  /// Standard error and output: the log's lines and any error message.
  std::string Output() const { return Read(dir / "relay.out"); }
  std::string Log() const { return Read(dir / "relay.log"); }

  std::filesystem::path dir;
  std::uint16_t port = 0;
  std::uint16_t httpPort = 0;

 private:
  ChildProcess child_;

  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Spawn(const std::vector<std::string>& options) {
    std::vector<std::string> args = {CIRCUITCAST_RELAY_PATH, "--log", (dir / "relay.log").string()};
    args.insert(args.end(), options.begin(), options.end());
    return child_.Start(std::move(args), dir / "relay.out");
  }
};

}  // namespace circuitcast::testing
