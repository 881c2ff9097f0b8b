#include "ResultsServer.h"

#include <algorithm>
#include <thread>

#include "ClientConnection.h"
#include "LibraryHold.h"
#include "TrackStripBuilder.h"

namespace circuitcast {

namespace {

using Clock = ThreadGroup::Clock;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

// One listening socket and how its accept loop is doing. The loop, the
// watchdog and the stop share it. Shutting the socket down and closing it
// happen under `socketMutex`, so neither ever touches a handle the other has
// already closed (and the system may have given to someone else).
struct ResultsServer::Listener {
  int port = 0;
  std::shared_ptr<ScoringCapture> capture;  // the snapshot this listener's viewers get
  std::atomic<bool> stop{false};         // the loop must end: a stop, or the watchdog replaced it
  std::atomic<bool> serving{true};       // its thread is (about to be) in the loop
  std::atomic<std::int64_t> aliveMs{0};  // when the loop last came round, steady clock

  void SetSocket(net::SocketHandle s) {
    std::lock_guard<std::mutex> lock(socketMutex);
    socket = s;
  }
  // The handle for the loop's own waits (the loop is its user until it ends).
  net::SocketHandle Socket() {
    std::lock_guard<std::mutex> lock(socketMutex);
    return socket;
  }
  void ShutdownSocket() {
    std::lock_guard<std::mutex> lock(socketMutex);
    if (socket != net::kInvalidSocket) net::ShutdownSocket(socket);
  }
  void CloseSocket() {
    std::lock_guard<std::mutex> lock(socketMutex);
    if (socket != net::kInvalidSocket) net::CloseSocket(socket);
    socket = net::kInvalidSocket;
  }

 private:
  std::mutex socketMutex;
  net::SocketHandle socket = net::kInvalidSocket;
};

ResultsServer::~ResultsServer() {
  // A host that unloads the library without shutting the game down first would
  // otherwise leave threads running in code that is about to disappear.
  if (running_.load() || ThreadCount() > 0 || capture_) Stop();
  // Threads left behind use this object. The plug-in's module is not deleted
  // while there are any (PluginModule.cpp), so this waits only in a program
  // that owns a server itself, or for a host that unloads without any stop.
  while (ThreadCount() > 0) JoinThreadsUntil(Clock::now() + std::chrono::seconds(1));
  FinishStop(true);
}

bool ResultsServer::Start() {
  settings_.Read(ServerSettings::kFileName, [this](const std::string& text) { log_.Line(text); });
  connectionLimit_.store(settings_.maxConnections);
  log_.Line("\nNew server running up...\n");

  // Before any thread of the server can start (a builder as soon as there is a capture).
  if (!holdsLibrary_) {
    LibraryHold::Acquire();
    holdsLibrary_ = true;
  }
  ReapLeftBehind();
  hooks_.ReadEnvironment();

  // A second start while running serves the same snapshot from a further listener.
  if (!capture_)
    capture_ = std::make_shared<ScoringCapture>(
        [this](std::shared_ptr<TrackStrip> strip, const std::string& trackName) {
          StartTrackStripBuilder(std::move(strip), trackName);
        });

  const int error = net::StartupSockets();
  if (error != 0)
    log_.Format("ERROR: WSAStartup() returned error code %d.\n", error);
  else
    ++socketLibraryStarts_;

  const net::SocketHandle socket = OpenListener(settings_.port, kBindAddress);
  if (socket == net::kInvalidSocket) {
    log_.Line("ERROR: Failed to estabish listener!\n");
    return false;
  }
  log_.Line("Waiting for connections...\n");
  auto listener = std::make_shared<Listener>();
  listener->port = net::LocalPort(socket);
  listener->capture = capture_;
  listener->SetSocket(socket);
  listener->aliveMs.store(NowMs());
  {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    running_.store(true);
    listeners_.push_back(listener);
  }
  watchdogStop_.store(false);
  if (watchdogThreads_.Size() == 0 && !watchdogThreads_.Start("listener watchdog", [this] { Watchdog(); }))
    log_.Line("ERROR: Failed to start the listener watchdog.\n");
  if (!StartAcceptLoop(listener)) {
    // The watchdog finds the listener not serving and starts it again.
    log_.Line("ERROR: Failed to estabish listener!\n");
    return false;
  }
  return true;
}

net::SocketHandle ResultsServer::OpenListener(int port, const char* address) {
  std::uint32_t ip = 0;
  if (!net::ParseAddress(address, ip)) return net::kInvalidSocket;
  const net::SocketHandle socket = net::CreateTcpSocket();
  if (socket == net::kInvalidSocket) return net::kInvalidSocket;

  // Ports above the highest do not exist: the search ends there.
  const long long first = port;
  const long long last = std::min<long long>(first + (kPortsToTry - 1), kHighestPort);
  for (long long p = first; p <= last; ++p) {
    if (net::BindSocket(socket, ip, static_cast<std::uint16_t>(p))) {
      // Port 0 asks the system for any free port; the log is named after the real one.
      const int bound = p == 0 ? net::LocalPort(socket) : static_cast<int>(p);
      log_.SetBoundPort(bound);
      log_.Format("Bound to port %d.\n", bound);
      if (!net::ListenSocket(socket)) break;
      return socket;
    }
    log_.Format("Port %lld busy. Trying another...\n", p);
  }
  log_.Format("ERROR: No free port found (%lld to %lld)\n", first, first + (kPortsToTry - 1));
  net::CloseSocket(socket);
  return net::kInvalidSocket;
}

bool ResultsServer::StartAcceptLoop(const std::shared_ptr<Listener>& listener) {
  if (listenerThreads_.Start("listener on port " + std::to_string(listener->port),
                             [this, listener] { AcceptLoop(listener, listener->capture); }))
    return true;
  listener->serving.store(false);
  return false;
}

// The accept waits in slices and the loop stamps `aliveMs` between them, so
// the watchdog can tell a listener that serves from one that has stopped
// (a wait that never returns, a thread that never ran, a loop that ended).
void ResultsServer::AcceptLoop(std::shared_ptr<Listener> listener, std::shared_ptr<ScoringCapture> capture) {
  capture->Marks().Mark(ChangeBits::kAll);
  if (const int stallMs = hooks_.TakeListenerStallMs())
    std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
  if (hooks_.TakeListenerEnd()) {
    listener->serving.store(false);  // ended early, the socket still bound
    return;
  }
  for (;;) {
    if (listener->stop.load()) {
      // Ended by the server's stop (not by the watchdog replacing it).
      if (!running_.load()) log_.Line("ERROR: accept() failed.\n");
      break;
    }
    listener->aliveMs.store(NowMs());
    net::SocketHandle accepted = net::kInvalidSocket;
    std::uint32_t peer = 0;
    const net::SocketHandle socket = listener->Socket();
    const int result =
        socket == net::kInvalidSocket ? -1 : net::AcceptWithin(socket, kAcceptSliceMs, accepted, peer);
    if (result == 0) continue;
    if (result < 0 || listener->stop.load()) {
      if (accepted != net::kInvalidSocket) net::CloseSocket(accepted);
      if (listener->stop.load()) continue;
      log_.Line("ERROR: accept() failed.\n");
      // A failure that lasts (out of descriptors) must not spin the thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    connectionThreads_.ReapFinished();
    Admit(accepted, peer, capture);
  }
  listener->CloseSocket();
  listener->serving.store(false);
}

void ResultsServer::Admit(net::SocketHandle socket, std::uint32_t peerAddress,
                          const std::shared_ptr<ScoringCapture>& capture) {
  // One connection more than the limit is served and told so by its handshake;
  // beyond that a connection is closed at once.
  const long long limit = connectionLimit_.load();
  int n = activeConnections_.load();
  do {
    if (static_cast<long long>(n) + 1 > limit + 1) {
      net::CloseSocket(socket);
      return;
    }
  } while (!activeConnections_.compare_exchange_weak(n, n + 1));
  ++n;
  const std::string peerText = DottedAddress(peerAddress);
  log_.Format("Accepted connection from %s. %d/%d active connection(s).\n", peerText.c_str(), n,
              static_cast<int>(limit));

  {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    if (!running_.load()) {
      // The stop has already woken every connection; this one is never served.
      activeConnections_.fetch_sub(1);
      net::CloseSocket(socket);
      return;
    }
    connectionSockets_.push_back(socket);
  }
  net::SetNoDelay(socket);
  auto connection = std::make_shared<ClientConnection>(*this, capture, socket, peerAddress);
  if (!connectionThreads_.Start("connection from " + peerText, [this, connection] {
        hooks_.BlockConnection();
        connection->Run();
      })) {
    log_.Line("ERROR: Failed to start a connection thread.\n");
    ConnectionEnded(socket, peerText);
  }
}

void ResultsServer::ConnectionEnded(net::SocketHandle socket, const std::string& peerText) {
  activeConnections_.fetch_sub(1);
  log_.Line("Connection closed by client (" + peerText + ").\n");
  {
    // Out of the list before the handle is closed, so the stop never shuts a
    // handle that the system has given to someone else.
    std::lock_guard<std::mutex> lock(socketsMutex_);
    connectionSockets_.erase(std::remove(connectionSockets_.begin(), connectionSockets_.end(), socket),
                             connectionSockets_.end());
  }
  net::CloseSocket(socket);
}

// Plain sleeps in short slices: the watchdog needs nothing but a prompt stop,
// and so it waits the way the listeners do, without a condition variable of
// its own (the one timed condition wait of the plug-in's threads).
bool ResultsServer::WatchdogPause(int ms) {
  for (int slept = 0; slept < ms; slept += kWatchdogSliceMs) {
    if (watchdogStop_.load()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kWatchdogSliceMs, ms - slept)));
  }
  return watchdogStop_.load();
}

void ResultsServer::Watchdog() {
  for (;;) {
    if (WatchdogPause(kWatchdogPeriodMs)) return;
    if (!running_.load()) continue;
    std::vector<std::shared_ptr<Listener>> stalled;
    {
      std::lock_guard<std::mutex> lock(socketsMutex_);
      const std::int64_t now = NowMs();
      for (const auto& listener : listeners_)
        if (!listener->stop.load() && (!listener->serving.load() || now - listener->aliveMs.load() > kListenerStallMs))
          stalled.push_back(listener);
    }
    for (const auto& listener : stalled) RestartListener(listener);
    // Ports that could not be listened on again last time (still held by a dying socket).
    std::vector<std::shared_ptr<Listener>> retry;
    retry.swap(toReopen_);
    for (const auto& old : retry)
      if (!ReopenListener(old)) toReopen_.push_back(old);
  }
}

bool ResultsServer::RestartListener(const std::shared_ptr<Listener>& stalled) {
  log_.Format("ERROR: The listener on port %d has stopped accepting connections; restarting it.\n", stalled->port);
  stalled->stop.store(true);
  stalled->ShutdownSocket();
  // A loop that wakes ends and closes its socket itself; one that stays stuck
  // loses the socket anyway, so the port is free for its replacement.
  const auto giveUp = Clock::now() + std::chrono::seconds(1);
  while (stalled->serving.load() && Clock::now() < giveUp)
    if (WatchdogPause(10)) break;
  stalled->CloseSocket();
  {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), stalled), listeners_.end());
  }
  if (ReopenListener(stalled)) return true;
  toReopen_.push_back(stalled);
  return false;
}

bool ResultsServer::ReopenListener(const std::shared_ptr<Listener>& old) {
  if (!running_.load()) return true;
  std::uint32_t ip = 0;
  net::ParseAddress(kBindAddress, ip);
  const net::SocketHandle socket = net::CreateTcpSocket();
  if (socket == net::kInvalidSocket || !net::BindSocket(socket, ip, static_cast<std::uint16_t>(old->port)) ||
      !net::ListenSocket(socket)) {
    net::CloseSocket(socket);
    log_.Format("ERROR: Could not listen on port %d again; trying again.\n", old->port);
    return false;
  }
  auto listener = std::make_shared<Listener>();
  listener->port = old->port;
  listener->capture = old->capture;
  listener->SetSocket(socket);
  listener->aliveMs.store(NowMs());
  {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    if (!running_.load()) {
      net::CloseSocket(socket);
      return true;
    }
    listeners_.push_back(listener);
  }
  if (!StartAcceptLoop(listener)) return true;  // found not serving on the next round
  log_.Format("Listening on port %d again.\n", listener->port);
  return true;
}

void ResultsServer::Stop() {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStopBoundMs);
  if (running_.load()) {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    running_.store(false);
    log_.Line("Server shutdown.\n");
    // Wakes the listeners' accepts and every connection's receive or send.
    for (const auto& listener : listeners_) {
      listener->stop.store(true);
      listener->ShutdownSocket();
    }
    for (net::SocketHandle socket : connectionSockets_) net::ShutdownSocket(socket);
  }
  watchdogStop_.store(true);

  // Never longer than the bound: this is the simulator's thread.
  if (!JoinThreadsUntil(deadline)) {
    leftBehind_ = true;
    for (ThreadGroup* group : {&watchdogThreads_, &listenerThreads_, &connectionThreads_, &builderThreads_})
      for (const std::string& name : group->Running())
        log_.Format("ERROR: Thread '%s' has not ended %d ms after the stop; it is left to end on its own.\n",
                    name.c_str(), kStopBoundMs);
    // Nothing may unmap the code those threads run; each holds what else it uses.
    LibraryHold::HoldForStragglers();
  }
  // Threads keep their own references; the server lets go of its snapshot now.
  capture_.reset();
  FinishStop(false);
}

bool ResultsServer::JoinThreadsUntil(Clock::time_point deadline) {
  // Listeners before connections: a listener may still start a connection thread.
  const bool watchdog = watchdogThreads_.JoinUntil(deadline);
  const bool listeners = listenerThreads_.JoinUntil(deadline);
  const bool connections = connectionThreads_.JoinUntil(deadline);
  const bool builders = builderThreads_.JoinUntil(deadline);
  return watchdog && listeners && connections && builders;
}

// What is freed once no thread of the server runs any more; with threads left
// behind only the sockets of loops that have ended are closed. While the
// library unloads, its own reference is not touched.
void ResultsServer::FinishStop(bool unloading) {
  {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [](const std::shared_ptr<Listener>& listener) {
                                      if (listener->serving.load()) return false;
                                      listener->CloseSocket();
                                      return true;
                                    }),
                     listeners_.end());
  }
  if (ThreadCount() > 0) return;
  toReopen_.clear();
  leftBehind_ = false;
  if (!unloading) LibraryHold::DropStragglerHold();
  // The socket library goes last: closing it under a thread that still waits
  // on one of its sockets would let a handle be reused under that thread.
  for (; socketLibraryStarts_ > 0; --socketLibraryStarts_) net::CleanupSockets();
  if (holdsLibrary_) {
    holdsLibrary_ = false;
    LibraryHold::Release();
  }
}

bool ResultsServer::ReapLeftBehind(bool unloading) {
  if (!leftBehind_) return false;
  for (ThreadGroup* group : {&watchdogThreads_, &listenerThreads_, &connectionThreads_, &builderThreads_})
    group->ReapFinished();
  if (ThreadCount() > 0) return true;
  if (running_.load() || capture_) {
    // A new start runs and holds the library itself.
    leftBehind_ = false;
    if (!unloading) LibraryHold::DropStragglerHold();
    return false;
  }
  // The rest of the stop that had to wait for them.
  FinishStop(unloading);
  return false;
}

void ResultsServer::CaptureScoring(const ScoringReportV2& report) {
  if (capture_) capture_->CaptureScoring(report);
}

void ResultsServer::ResetSession(bool markChange) {
  if (capture_) capture_->ResetSession(markChange);
}

void ResultsServer::StartTrackStripBuilder(std::shared_ptr<TrackStrip> strip, const std::string& trackName) {
  // Joins only builders that have ended: this runs on the simulator's thread.
  builderThreads_.ReapFinished();
  // The thread keeps its own reference to the strip, so a track change or a
  // stop during the build never frees it under the builder.
  builderThreads_.Start("track builder for " + trackName, [this, strip = std::move(strip), trackName] {
    hooks_.BlockBuilder();
    TrackStripBuilder([this](const std::string& text) { log_.Line(text); }).BuildTrackStrip(trackName, *strip);
  });
}

std::size_t ResultsServer::ThreadCount() {
  return listenerThreads_.Size() + connectionThreads_.Size() + builderThreads_.Size() + watchdogThreads_.Size();
}

}  // namespace circuitcast
