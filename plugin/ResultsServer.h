#pragma once
// The plug-in's TCP results server: settings file, log, listener with port
// search, one thread per viewer connection, the timing snapshot it serves and
// the track strips being built.
//
// Start, Stop, CaptureScoring and ResetSession are called on the simulator's
// thread, one call at a time. The listener, connection and builder threads
// call the accessors. Stop waits for all of them, so once it returns nothing
// of the server runs any more and the library may be unloaded. One instance per
// loaded library; its destructor stops a server that is still running. From the
// first start to the end of the stop the server holds its own library loaded
// (LibraryHold), so an unload before the stop never removes its threads' code.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PluginLog.h"
#include "ScoringCapture.h"
#include "ServerSettings.h"
#include "ThreadGroup.h"
#include "net/Socket.h"

namespace circuitcast {

class ResultsServer {
 public:
  static constexpr const char* kBindAddress = "0.0.0.0";
  /// Ports tried from the configured one on.
  static constexpr int kPortsToTry = 20;
  static constexpr int kHighestPort = 65535;

  ResultsServer() = default;
  ~ResultsServer();
  ResultsServer(const ResultsServer&) = delete;
  ResultsServer& operator=(const ResultsServer&) = delete;

  /// Reads the settings, creates the snapshot and opens a listener. True when
  /// the listener runs. A second start while running opens a further listener
  /// (on the next free port) that serves the same snapshot.
  bool Start();
  /// Closes the listeners and every connection, waits for every thread of the
  /// server, then frees the snapshot and the track strip.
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
  /// Threads of the server not yet joined (listeners, connections, builders).
  std::size_t ThreadCount();
  /// True from the first start to the end of the next stop: threads of the
  /// server may run. Read without a lock, so safe where a thread may have died
  /// holding one (simulator's thread, or the library's unload).
  bool HoldsLibrary() const { return holdsLibrary_; }

 private:
  net::SocketHandle OpenListener(int port, const char* address);
  void AcceptLoop(net::SocketHandle listener);
  void Admit(net::SocketHandle socket, std::uint32_t peerAddress);
  void StartTrackStripBuilder(std::shared_ptr<TrackStrip> strip, const std::string& trackName);

  ServerSettings settings_;
  PluginLog log_;
  std::atomic<bool> running_{false};
  std::atomic<int> connectionLimit_{ServerSettings::kDefaultMaxConnections};
  std::atomic<int> activeConnections_{0};
  std::unique_ptr<ScoringCapture> capture_;
  bool holdsLibrary_ = false;  // simulator's thread

  // Open sockets that the stop must wake. Guarded together with running_ so a
  // connection accepted during the stop is either woken or never served.
  std::mutex socketsMutex_;
  std::vector<net::SocketHandle> listenerSockets_;
  std::vector<net::SocketHandle> connectionSockets_;

  ThreadGroup listenerThreads_;
  ThreadGroup connectionThreads_;
  ThreadGroup builderThreads_;
};

}  // namespace circuitcast
