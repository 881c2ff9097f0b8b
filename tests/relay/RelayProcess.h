#pragma once
// circuitcast-relay run as a child process in a directory of its own: its log
// file and what it printed ("relay.out") live there. Start waits until it
// names its two ports; Stop sends SIGTERM and returns the exit status. Every
// wait is bounded. Test thread only. Needs CIRCUITCAST_RELAY_PATH.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch match;
      const std::string text = Output();
      if (std::regex_search(text, match, serving)) {
        port = static_cast<std::uint16_t>(std::stoi(match[1]));
        httpPort = static_cast<std::uint16_t>(std::stoi(match[2]));
        return true;
      }
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        child = 0;
        return false;
      }
      // Another process is starting; there is no event of ours to wait on.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  /// Runs the relay with `options` until it exits by itself (at most 30 s);
  /// its exit status, or -1 when it had to be killed.
  int RunToExit(const std::vector<std::string>& options) {
    if (!Spawn(options)) return -1;
    return Wait(std::chrono::seconds(30));
  }

  /// SIGTERM, then the exit status (-1 when it had to be killed or was not running).
  int Stop() {
    if (child <= 0) return -1;
    kill(child, SIGTERM);
    return Wait(std::chrono::seconds(20));
  }

  /// Standard error and output: the log's lines and any error message.
  std::string Output() const { return Read(dir / "relay.out"); }
  std::string Log() const { return Read(dir / "relay.log"); }

  std::filesystem::path dir;
  pid_t child = 0;
  std::uint16_t port = 0;
  std::uint16_t httpPort = 0;

 private:
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Spawn(const std::vector<std::string>& options) {
    std::vector<std::string> args = {CIRCUITCAST_RELAY_PATH, "--log", (dir / "relay.log").string()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = (dir / "relay.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) child = 0;
    return rc == 0;
  }

  int Wait(std::chrono::seconds limit) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      child = 0;
      return -1;
    }
    child = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

}  // namespace circuitcast::testing
