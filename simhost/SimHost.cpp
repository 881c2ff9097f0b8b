#include "SimHost.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <thread>

#include "CirclePath.h"
#include "WaypointPath.h"
#include "PluginHost.h"
#include "ReportReader.h"
#include "ReportRecorder.h"
#include "SessionSimulator.h"

namespace circuitcast {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Real seconds since `start`, taken on the steady clock so that changes to the wall clock do not
// disturb the pacing.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sleeps until `until` seconds after `start`, in short steps so a signal is noticed quickly.
void WaitUntil(Clock::time_point start, double until, const std::atomic<bool>& stop) {
  // Returns at once when the deadline has passed. Each sleep lasts at most 0.05 s, so a set stop
  // flag ends the wait within about that long.
  for (;;) {
    const double left = until - SecondsSince(start);
    if (left <= 0.0 || stop.load()) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.05)));
  }
}

std::string SessionName(int number) {
  // Numbers not listed here get a generic name, so 9 gives "Session 9".
  if (number == 0) return "Testing";
  if (number >= 1 && number <= 4) return "Practice " + std::to_string(number);
  if (number == 5) return "Qualifying";
  if (number == 6) return "Warmup";
  if (number == 7) return "Race";
  return "Session " + std::to_string(number);
}

std::string Absolute(const std::string& path) {
  // An empty path stays empty, so the option still means its default. If the absolute path cannot
  // be worked out, the path comes back unchanged.
  if (path.empty()) return path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.string();
}

}  // namespace

SimHost::SimHost(const SimHostOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err) {}

std::string SimHost::DefaultPluginPath(const std::string& programPath) {
  std::error_code ec;
  // Prefers the real executable, read through /proc/self/exe. When that link cannot be read, it
  // falls back to the given program path made absolute.
  fs::path program = fs::canonical("/proc/self/exe", ec);
  if (ec) program = fs::absolute(programPath, ec);
  const fs::path dir = program.parent_path();
  for (const fs::path& candidate : {dir / "CircuitcastPlugin.so", dir / ".." / "plugin" / "CircuitcastPlugin.so"}) {
    if (fs::exists(candidate, ec)) return candidate.lexically_normal().string();
  }
  // When neither candidate exists, the bare file name is returned as it is.
  return "CircuitcastPlugin.so";
}

// A duration of 0 never ends the run; only the stop flag does.
bool SimHost::TimeIsUp(double elapsed) const { return options_.duration > 0.0 && elapsed >= options_.duration; }

int SimHost::Run(const std::atomic<bool>& stop) {
  // Paths given on the command line are meant from where the program was started.
  options_.pluginPath = Absolute(options_.pluginPath);
  options_.recordPath = Absolute(options_.recordPath);
  options_.replayPath = Absolute(options_.replayPath);

  // This runs after the paths above were made absolute, because changing the current directory
  // would otherwise re-anchor any relative path.
  if (!options_.directory.empty()) {
    std::error_code ec;
    // The error from create_directories is not checked on its own. current_path reuses `ec` and
    // clears it on success, so the run fails here only when the directory cannot be entered.
    fs::create_directories(options_.directory, ec);
    fs::current_path(options_.directory, ec);
    if (ec) {
      err_ << "circuitcast-simhost: cannot work in " << options_.directory << ": " << ec.message() << "\n";
      return 1;
    }
  }

  PluginHost host;
  std::string error;
  if (!host.Load(options_.pluginPath, error)) {
    err_ << "circuitcast-simhost: " << error << "\n";
    return 1;
  }
  if (!options_.quiet)
    out_ << "Loaded " << host.PluginName() << " (" << host.ObjectName() << ") from " << options_.pluginPath << "\n"
         << "Working directory: " << fs::current_path().string() << "\n";

  // Taken before GameStartup, so a log the plug-in writes during startup counts as this run's in
  // ReportServingPort.
  const auto startedAt = fs::file_time_type::clock::now();
  host.GameStartup();
  ReportServingPort(std::chrono::duration<double>(startedAt.time_since_epoch()).count());

  // A replay path selects replay; otherwise a synthetic session runs. Shutdown and unload follow
  // either way, even when the run returned 1.
  const int result = options_.replayPath.empty() ? RunSynthetic(host, stop) : RunReplay(host, stop);
  host.GameShutdown();
  host.Unload();
  if (!options_.quiet) out_ << "Plug-in shut down and unloaded.\n";
  return result;
}

void SimHost::ReportServingPort(double startedAt) {
  if (options_.quiet) return;
  // The plug-in names its log after the port it bound; the newest one is this run's.
  std::error_code ec;
  fs::path newest;
  fs::file_time_type newestTime{};
  for (const auto& entry : fs::directory_iterator(fs::current_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // Only files named CircuitcastPlugin_*.log are considered.
    if (name.rfind("CircuitcastPlugin_", 0) != 0 || entry.path().extension() != ".log") continue;
    const auto time = entry.last_write_time(ec);
    if (ec) continue;
    // Skips logs last written more than one second before `startedAt`, which belong to earlier
    // runs.
    if (std::chrono::duration<double>(time.time_since_epoch()).count() + 1.0 < startedAt) continue;
    if (newest.empty() || time > newestTime) {
      newest = entry.path();
      newestTime = time;
    }
  }
  if (newest.empty()) {
    out_ << "The plug-in wrote no log: its server did not start (see CircuitcastPlugin.ini).\n";
    return;
  }
  const std::string name = newest.filename().string();
  // Strips the 18-character prefix "CircuitcastPlugin_" and the 4-character ".log", so
  // "CircuitcastPlugin_5397.log" prints port 5397.
  out_ << "Plug-in serving on port " << name.substr(18, name.size() - 18 - 4) << " (log " << name << ")\n";
}

int SimHost::RunSynthetic(PluginHost& host, const std::atomic<bool>& stop) {
  SimulatorConfig config;
  config.cars = options_.cars;
  config.trackName = options_.trackName;
  // A chosen session replaces the default sequence, and only that session is played, over and
  // over.
  if (options_.session >= 0) config.sessions = {options_.session};
  config.raceLaps = options_.laps;
  config.pitStint = options_.pitStint;
  config.timedSessionLength = options_.sessionTime;
  config.seed = options_.seed;
  config.classes = options_.classes;
  // The cars drive the main path of the track's AI file when the tracks tree of
  // the working directory has one, else the built-in circle, 3.1 km round.
  std::shared_ptr<const TrackPath> path;
  std::string pathError;
  if (auto waypoints = WaypointPath::Load(options_.trackName, pathError)) {
    path = std::move(waypoints);
  } else {
    if (!options_.quiet) out_ << "Driving a circle: " << pathError << "\n";
    path = std::make_shared<CirclePath>(500.0);
  }
  SessionSimulator simulator(config, path);

  ReportRecorder recorder;
  std::string error;
  const bool recording = !options_.recordPath.empty();
  if (recording && !recorder.Open(options_.recordPath, error)) {
    err_ << "circuitcast-simhost: " << error << "\n";
    return 1;
  }

  const Clock::time_point start = Clock::now();
  // Real seconds between reports. Each report moves the session on by step times speed: rate 2 and
  // speed 4 give 0.5 s of real time and 2 s of session time per report.
  const double step = 1.0 / options_.rate;
  long long reports = 0;
  bool done = false;
  while (!done) {
    simulator.StartSession();
    const double sessionStart = SecondsSince(start);
    host.SessionStarted();
    if (recording) recorder.SessionStarted(sessionStart);
    if (!options_.quiet)
      out_ << SessionName(simulator.SessionNumber()) << " (session " << simulator.SessionNumber() << ") at "
           << options_.trackName << " with " << options_.cars << " cars\n";
    for (;;) {
      // The report is sent before SessionOver is checked, so the finished state reaches the
      // plug-in once before the session ends.
      const ScoringReportV2& report = simulator.Report();
      host.Scoring(report);
      if (recording) recorder.Scoring(SecondsSince(start), report);
      ++reports;
      if (simulator.SessionOver()) break;
      // The n-th report is due n steps after `start`, counted across all sessions, so time spent
      // in the plug-in does not build up as drift. The first report of a new session goes out
      // straight after the last one of the session before.
      WaitUntil(start, static_cast<double>(reports) * step, stop);
      // Stop or time-out ends the whole run, but the current session is still closed with
      // SessionEnded below.
      if (stop.load() || TimeIsUp(SecondsSince(start))) {
        done = true;
        break;
      }
      simulator.Advance(step * options_.speed);
    }
    host.SessionEnded();
    if (recording) recorder.SessionEnded(SecondsSince(start));
    if (!options_.quiet)
      out_ << SessionName(simulator.SessionNumber()) << " ended at session time " << simulator.SessionTime()
           << " s\n";
  }
  // A failed Close leaves the recording incomplete, so the run returns 1 even though the plug-in
  // itself ran.
  if (recording && !recorder.Close()) {
    err_ << "circuitcast-simhost: writing " << options_.recordPath << " failed\n";
    return 1;
  }
  return 0;
}

int SimHost::RunReplay(PluginHost& host, const std::atomic<bool>& stop) {
  ReportReader reader;
  std::string error;
  if (!reader.Open(options_.replayPath, error)) {
    err_ << "circuitcast-simhost: " << error << "\n";
    return 1;
  }
  if (!options_.quiet) out_ << "Replaying " << options_.replayPath << "\n";
  const Clock::time_point start = Clock::now();
  bool inSession = false;
  int result = 0;
  for (;;) {
    ReportFile::Event kind;
    double seconds = 0.0;
    // kEnd ends the loop quietly; kError reports the error and makes the result 1.
    const ReportReader::Result next = reader.Next(kind, seconds, error);
    if (next == ReportReader::Result::kEnd) break;
    if (next == ReportReader::Result::kError) {
      err_ << "circuitcast-simhost: " << error << "\n";
      result = 1;
      break;
    }
    // Recorded times are divided by the speed, so speed 2 replays twice as fast.
    WaitUntil(start, seconds / options_.speed, stop);
    // On stop or time-out, the event just read is dropped without being delivered.
    if (stop.load() || TimeIsUp(SecondsSince(start))) break;
    switch (kind) {
      case ReportFile::Event::kSessionStarted:
        host.SessionStarted();
        inSession = true;
        break;
      case ReportFile::Event::kScoring:
        host.Scoring(reader.Report());
        break;
      case ReportFile::Event::kSessionEnded:
        host.SessionEnded();
        inSession = false;
        break;
    }
  }
  // A session left open by a stop, a time-out, an error or a recording that ends mid-session is
  // closed here, so the plug-in always sees SessionEnded.
  if (inSession) host.SessionEnded();
  if (!options_.quiet && result == 0) out_ << "Replay finished.\n";
  return result;
}

}  // namespace circuitcast
