#include "ResultsServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ClientConnection.h"
#include "LibraryHold.h"
#include "TrackStripBuilder.h"

namespace circuitcast {

ResultsServer::~ResultsServer() {
  // A host that unloads the library without shutting the game down first would
  // otherwise leave threads running in code that is about to disappear.
  if (running_.load() || ThreadCount() > 0 || capture_) Stop();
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

  // A second start while running serves the same snapshot from a further listener.
  if (!capture_)
    capture_ = std::make_unique<ScoringCapture>(
        [this](std::shared_ptr<TrackStrip> strip, const std::string& trackName) {
          StartTrackStripBuilder(std::move(strip), trackName);
        });

  const int error = net::StartupSockets();
  if (error != 0) log_.Format("ERROR: WSAStartup() returned error code %d.\n", error);

  const net::SocketHandle listener = OpenListener(settings_.port, kBindAddress);
  if (listener == net::kInvalidSocket) {
    log_.Line("ERROR: Failed to estabish listener!\n");
    return false;
  }
  log_.Line("Waiting for connections...\n");
  {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    running_.store(true);
    listenerSockets_.push_back(listener);
  }
  if (!listenerThreads_.Start([this, listener] { AcceptLoop(listener); })) {
    log_.Line("ERROR: Failed to estabish listener!\n");
    return false;  // the stop closes the listener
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

void ResultsServer::AcceptLoop(net::SocketHandle listener) {
  capture_->Marks().Mark(ChangeBits::kAll);
  if (!running_.load()) return;
  for (;;) {
    std::uint32_t peer = 0;
    const net::SocketHandle socket = net::AcceptSocket(listener, peer);
    if (!running_.load() || socket == net::kInvalidSocket) {
      log_.Line("ERROR: accept() failed.\n");
      if (socket != net::kInvalidSocket) net::CloseSocket(socket);
      if (!running_.load()) return;
      // A failure that lasts (out of descriptors) must not spin the thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    connectionThreads_.ReapFinished();
    Admit(socket, peer);
  }
}

void ResultsServer::Admit(net::SocketHandle socket, std::uint32_t peerAddress) {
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
  log_.Format("Accepted connection from %s. %d/%d active connection(s).\n", DottedAddress(peerAddress).c_str(), n,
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
  auto connection = std::make_shared<ClientConnection>(*this, *capture_, socket, peerAddress);
  if (!connectionThreads_.Start([connection] { connection->Run(); })) {
    log_.Line("ERROR: Failed to start a connection thread.\n");
    ConnectionEnded(socket, DottedAddress(peerAddress));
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

void ResultsServer::Stop() {
  if (running_.load()) {
    {
      std::lock_guard<std::mutex> lock(socketsMutex_);
      running_.store(false);
      log_.Line("Server shutdown.\n");
      // Wakes the listeners' accepts and every connection's receive or send.
      for (net::SocketHandle socket : listenerSockets_) net::ShutdownSocket(socket);
      for (net::SocketHandle socket : connectionSockets_) net::ShutdownSocket(socket);
    }
    net::CleanupSockets();
  }

  // Nothing is freed before every thread that could use it has ended.
  listenerThreads_.JoinAll();
  connectionThreads_.JoinAll();
  builderThreads_.JoinAll();
  {
    std::lock_guard<std::mutex> lock(socketsMutex_);
    for (net::SocketHandle socket : listenerSockets_) net::CloseSocket(socket);
    listenerSockets_.clear();
  }
  capture_.reset();
  if (holdsLibrary_) {
    holdsLibrary_ = false;
    LibraryHold::Release();
  }
}

void ResultsServer::CaptureScoring(const ScoringReportV2& report) {
  if (capture_) capture_->CaptureScoring(report);
}

void ResultsServer::ResetSession(bool markChange) {
  if (capture_) capture_->ResetSession(markChange);
}

void ResultsServer::StartTrackStripBuilder(std::shared_ptr<TrackStrip> strip, const std::string& trackName) {
  builderThreads_.ReapFinished();
  // The thread keeps its own reference to the strip, so a track change or a
  // stop during the build never frees it under the builder.
  builderThreads_.Start([this, strip = std::move(strip), trackName] {
    TrackStripBuilder([this](const std::string& text) { log_.Line(text); }).BuildTrackStrip(trackName, *strip);
  });
}

std::size_t ResultsServer::ThreadCount() {
  return listenerThreads_.Size() + connectionThreads_.Size() + builderThreads_.Size();
}

}  // namespace circuitcast
