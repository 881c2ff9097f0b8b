#pragma once
// The simulator stand-in with the real plug-in, as a child process in a
// directory of its own that holds a generated track and a plug-in settings file
// letting the system pick the port; it can be killed and started again on the
// same port. Every wait is bounded; the destructor ends the child. Test thread only.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace circuitcast::testing {

class StandInProcess {
 public:
  static constexpr const char* kTrack = "Circuitcast Park";

  explicit StandInProcess(const std::filesystem::path& directory, int maxConnections = 8)
      : dir(directory), maxConnections_(maxConnections) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "CircuitcastPlugin.ini") << "[GENERAL]\nPort=0\nMaxConnections=" << maxConnections << "\n";
  }
  ~StandInProcess() { Stop(); }
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  /// Writes the track files the plug-in builds its outline from.
  bool GenerateTrack() {
    pid_t pid = 0;
    if (!Spawn({CIRCUITCAST_TRACKGEN_PATH, "--out", dir.string(), "--name", kTrack}, "trackgen.out", pid))
      return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  /// Starts the stand-in with `options` after the fixed ones and waits until the
  /// plug-in's log names its port.
  bool Start(const std::vector<std::string>& options) {
    std::vector<std::string> args = {CIRCUITCAST_SIMHOST_PATH, "--plugin", CIRCUITCAST_PLUGIN_PATH, "--dir",
                                     dir.string(), "--track", kTrack, "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    if (!Spawn(args, "simhost.out", child)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("CircuitcastPlugin_", 0) == 0 && entry.path().extension() == ".log") {
          port = static_cast<std::uint16_t>(std::stoi(name.substr(18)));
          return true;
        }
      }
      // Another process is starting; there is no event of ours to wait on.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  /// What the stand-in printed (errors only, it runs quiet).
  std::string Output() const {
    std::ifstream in(dir / "simhost.out");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  /// Starts it again with `options` on the port it had. The old log goes
  /// first: a new one is how the start is recognised.
  bool Restart(const std::vector<std::string>& options) {
    const std::uint16_t before = port;
    std::ofstream(dir / "CircuitcastPlugin.ini")
        << "[GENERAL]\nPort=" << before << "\nMaxConnections=" << maxConnections_ << "\n";
    std::filesystem::remove(dir / ("CircuitcastPlugin_" + std::to_string(before) + ".log"));
    return Start(options) && port == before;
  }

  /// The simulator killed: no shutdown, the system closes its sockets.
  void Kill() {
    if (child <= 0) return;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    child = 0;
  }

  void Stop() {
    if (child <= 0) return;
    kill(child, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    child = 0;
  }

  std::filesystem::path dir;
  pid_t child = 0;
  std::uint16_t port = 0;

 private:
  int maxConnections_;

  bool Spawn(std::vector<std::string> args, const char* outName, pid_t& pid) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = (dir / outName).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }
};

}  // namespace circuitcast::testing
