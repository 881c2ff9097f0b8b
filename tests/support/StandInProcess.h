#pragma once
// The simulator stand-in with the real plug-in, run as a child process in a
// directory of its own: that directory holds the plug-in settings file (the
// system picks the port unless a restart asks for the old one), a generated
// track when asked for, the plug-in's log and what the stand-in printed
// ("simhost.out"). It can be stopped, killed and started again on the same port.
// Every wait is bounded; the destructor ends the child but leaves the directory
// to its owner. Test thread only. Needs CIRCUITCAST_SIMHOST_PATH,
// CIRCUITCAST_PLUGIN_PATH and CIRCUITCAST_TRACKGEN_PATH defined by the target.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PluginLogs.h"
#include "WaitFor.h"

namespace circuitcast::testing {

class StandInProcess {
 public:
  static constexpr const char* kTrack = "Circuitcast Park";

  /// Which fixed arguments come before a start's own.
  enum class Arguments {
    kGeneratedTrack,  ///< the plug-in, the directory, --track kTrack and --quiet
    kPluginOnly,      ///< only the plug-in and the directory: the run names its track or recording and reports
  };

  /// Writes a settings file letting the system pick the port and admitting
  /// `maxConnections` viewers.
  explicit StandInProcess(const std::filesystem::path& directory, int maxConnections = 8)
      : dir(directory), maxConnections_(maxConnections) {
    std::filesystem::create_directories(dir);
    WriteSettings(0);
  }
  ~StandInProcess() { Stop(); }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  /// Writes the track files the plug-in builds its outline from, named kTrack;
  /// the generator's output goes to "trackgen.out".
  bool GenerateTrack() {
    ChildProcess generator;
    return generator.Start({CIRCUITCAST_TRACKGEN_PATH, "--out", dir.string(), "--name", kTrack},
                           dir / "trackgen.out") &&
           generator.Wait(std::chrono::seconds(60)) == 0;
  }

  /// Starts the stand-in with `options` after the fixed ones and waits until the
  /// plug-in's log names its port (`port` then holds it).
  bool Start(const std::vector<std::string>& options, Arguments fixed = Arguments::kGeneratedTrack) {
    std::vector<std::string> args = {CIRCUITCAST_SIMHOST_PATH, "--plugin", CIRCUITCAST_PLUGIN_PATH, "--dir",
                                     dir.string()};
    if (fixed == Arguments::kGeneratedTrack) args.insert(args.end(), {"--track", kTrack, "--quiet"});
    args.insert(args.end(), options.begin(), options.end());
    lastArgs_ = args;
    return Launch(args);
  }

  /// Starts it again, as the last start did, on the port it had. The old log
  /// goes first: a new one is how the start is recognised.
  bool Restart() {
    if (lastArgs_.empty()) return false;
    const std::uint16_t before = port;
    WriteSettings(before);
    std::filesystem::remove(dir / PluginLogName(before));
    return Launch(lastArgs_) && port == before;
  }

  /// What the stand-in printed, its errors included.
  std::string Output() const { return Read(dir / "simhost.out"); }

  /// The plug-in's log of the current port.
  std::string Log() const { return Read(dir / PluginLogName(port)); }

  /// The simulator killed: no shutdown, the system closes its sockets.
  void Kill() { child_.Kill(); }

  /// Asks it to end (SIGTERM), killing it when it has not within 20 s. Its exit
  /// status (0 after a clean shut-down), or -1 when it was not running or did
  /// not exit normally.
  int Stop() { return child_.Stop(std::chrono::seconds(20)); }

  std::filesystem::path dir;
  std::uint16_t port = 0;

 private:
  ChildProcess child_;
  int maxConnections_;
  std::vector<std::string> lastArgs_;

  void WriteSettings(std::uint16_t settingsPort) const {
    std::ofstream(dir / "CircuitcastPlugin.ini")
        << "[GENERAL]\nPort=" << settingsPort << "\nMaxConnections=" << maxConnections_ << "\n";
  }

  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Launch(std::vector<std::string> args) {
    if (!child_.Start(std::move(args), dir / "simhost.out")) return false;
    // The plug-in's log is named after the port it bound.
    return WaitUntil(
        [&] {
          port = static_cast<std::uint16_t>(FindLogPort(dir));
          return port != 0;
        },
        std::chrono::seconds(30));
  }
};

}  // namespace circuitcast::testing
