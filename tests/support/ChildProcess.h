#pragma once
// One program of the build run as a child process, its standard output and
// errors together in one file. Every wait is bounded: a child that does not
// end in time is killed. The destructor kills a child still running. Test
// thread only; one object, one child at a time.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace circuitcast::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Kill(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Starts `args` (the program first) with its output in `outPath`, which is
  /// emptied first. False when it could not be started.
  bool Start(std::vector<std::string> args, const std::filesystem::path& outPath) {
    Kill();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = outPath.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = 0;
    return rc == 0;
  }

  bool Running() const { return pid_ > 0; }

  /// Whether it has ended (without waiting); `status` is then its exit status,
  /// or -1 when it did not exit normally.
  bool Ended(int& status) {
    if (pid_ <= 0) {
      status = -1;
      return true;
    }
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
    pid_ = 0;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
  }

  /// Waits up to `limit` for it to end; its exit status, or -1 when it had to
  /// be killed, did not exit normally or was not running.
  int Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = -1;
    while (!Ended(status)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        Kill();
        return -1;
      }
      // The child is at work; there is no event of ours to wait on.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }

  /// Asks it to end (SIGTERM) and waits as Wait does.
  int Stop(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return Wait(limit);
  }

  /// Ends it at once (SIGKILL: no shut-down, the system closes its files and sockets).
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace circuitcast::testing
