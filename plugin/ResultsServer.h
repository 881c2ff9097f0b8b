#pragma once
// The plug-in's TCP results server: settings file, log, listener with port
// search, one thread per viewer connection, the timing snapshot it serves and
// the track strips being built, and a watchdog that restarts a listener which
// has stopped serving.
//
// Start, Stop, CaptureScoring and ResetSession are called on the simulator's
// thread, one call at a time, and each returns within a bound: Stop waits at
// most kStopBoundMs for the server's threads. A thread still running then is
// named in the log and left behind safely: it holds what it uses (the capture,
// its socket), the server keeps the library loaded (LibraryHold) and stays
// alive itself until that thread has ended on its own. From the first start to
// the end of the next stop (or of the last thread left behind) the server holds
// its own library loaded, so an unload before the stop never removes its
// threads' code. The listener, connection, builder and watchdog threads call
// the accessors. One instance per loaded library.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PluginLog.h"
#include "ScoringCapture.h"
#include "ServerSettings.h"
#include "TestHooks.h"
#include "ThreadGroup.h"
#include "Socket.h"

namespace circuitcast {

class ResultsServer {
 public:
  static constexpr const char* kBindAddress = "0.0.0.0";
  /// Ports tried from the configured one on.
  static constexpr int kPortsToTry = 20;
  static constexpr int kHighestPort = 65535;
  /// Longest time Stop waits for the server's threads, milliseconds.
  static constexpr int kStopBoundMs = 2000;
  /// An accept loop shows it is serving at least this often, milliseconds.
  static constexpr int kAcceptSliceMs = 250;
  /// A listener that has not shown it is serving for this long is restarted
  /// (long beside a slice, so a loaded machine does not make a healthy one look stuck).
  static constexpr int kListenerStallMs = 5000;
  /// How often the watchdog looks at the listeners, milliseconds.
  static constexpr int kWatchdogPeriodMs = 500;
  /// Longest the watchdog sleeps before it looks for a stop, milliseconds.
  static constexpr int kWatchdogSliceMs = 50;

  ResultsServer() = default;
  /// Stops a server that is still running. Waits for threads a stop left
  /// behind, since they use this object: the plug-in's module is never deleted
  /// while there are any, so only a program owning a server itself waits here.
  ~ResultsServer();
  ResultsServer(const ResultsServer&) = delete;
  ResultsServer& operator=(const ResultsServer&) = delete;

  /// Reads the settings, creates the snapshot and opens a listener. True when
  /// the listener runs. A second start while running opens a further listener
  /// (on the next free port) that serves the same snapshot.
  bool Start();
  /// Closes the listeners and every connection, waits at most kStopBoundMs for
  /// the server's threads, then lets go of the snapshot and the track strip.
  void Stop();

  /// Host reports; ignored while there is no snapshot (before a start, after a stop).
  void CaptureScoring(const ScoringReportV2& report);
  void ResetSession(bool markChange);

  // For the server's threads.
  PluginLog& Log() { return log_; }
  bool IsRunning() const { return running_.load(); }
  int ConnectionLimit() const { return connectionLimit_.load(); }
  int ActiveConnections() const { return activeConnections_.load(); }
  /// Called once by a connection thread as it ends: counts the connection out,
  /// logs it and closes its socket.
  void ConnectionEnded(net::SocketHandle socket, const std::string& peerText);

  int BoundPort() const { return log_.BoundPort(); }
  /// The capture while the server has a snapshot, else null (simulator's thread).
  ScoringCapture* Capture() { return capture_.get(); }
  /// Threads of the server not yet joined (listeners, connections, builders, watchdog).
  std::size_t ThreadCount();
  /// Connection threads started and not yet joined.
  std::size_t ConnectionThreadCount() { return connectionThreads_.Size(); }
  /// True from the first start to the end of the next stop, and on while
  /// threads a stop left behind run: threads of the server may run. Read
  /// without a lock, so safe where a thread may have died holding one
  /// (simulator's thread, or the library's unload).
  bool HoldsLibrary() const { return holdsLibrary_; }
  /// Joins the threads a stop left behind that have ended since, without
  /// waiting, and once none is left finishes that stop (sockets, library
  /// holds). True while some still run. Simulator's thread, or the library's
  /// unload (`unloading`: the library's own references are then left alone).
  bool ReapLeftBehind(bool unloading = false);

 private:
  struct Listener;

  net::SocketHandle OpenListener(int port, const char* address);
  bool StartAcceptLoop(const std::shared_ptr<Listener>& listener);
  void AcceptLoop(std::shared_ptr<Listener> listener, std::shared_ptr<ScoringCapture> capture);
  void Admit(net::SocketHandle socket, std::uint32_t peerAddress, const std::shared_ptr<ScoringCapture>& capture);
  void StartTrackStripBuilder(std::shared_ptr<TrackStrip> strip, const std::string& trackName);
  void Watchdog();
  bool RestartListener(const std::shared_ptr<Listener>& stalled);
  bool ReopenListener(const std::shared_ptr<Listener>& old);
  bool JoinThreadsUntil(ThreadGroup::Clock::time_point deadline);
  /// Sleeps `ms` on the watchdog's thread; true when the stop came meanwhile.
  bool WatchdogPause(int ms);
  void FinishStop(bool unloading);

  ServerSettings settings_;
  PluginLog log_;
  TestHooks hooks_;
  std::atomic<bool> running_{false};
  std::atomic<int> connectionLimit_{ServerSettings::kDefaultMaxConnections};
  std::atomic<int> activeConnections_{0};
  // Every thread holds its own reference, so one left behind never reads freed memory.
  std::shared_ptr<ScoringCapture> capture_;
  bool holdsLibrary_ = false;  // simulator's thread
  bool leftBehind_ = false;    // simulator's thread
  int socketLibraryStarts_ = 0;  // successful StartupSockets not yet cleaned up (simulator's thread)

  // Open sockets that the stop must wake. Guarded together with running_ so a
  // connection accepted during the stop is either woken or never served.
  std::mutex socketsMutex_;
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::vector<net::SocketHandle> connectionSockets_;

  // Set by the stop; the watchdog sleeps in short slices and looks at it
  // between them (see WatchdogPause).
  std::atomic<bool> watchdogStop_{false};
  // Replaced listeners whose port could not be listened on again yet (watchdog thread only).
  std::vector<std::shared_ptr<Listener>> toReopen_;

  ThreadGroup listenerThreads_;
  ThreadGroup connectionThreads_;
  ThreadGroup builderThreads_;
  ThreadGroup watchdogThreads_;
};

}  // namespace circuitcast
