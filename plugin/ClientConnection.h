#pragma once
// One viewer's connection to the results server: its thread body receives
// requests, and as the RequestContext of the shared request answering it
// provides the pacer, the snapshot, the track strip, sending and the log.
//
// Created by the listener thread, then used only by the connection's own
// thread, which deletes it when the connection ends. It shares the capture;
// the server outlives it (a stop that leaves the thread behind keeps the server).
#include <cstdint>
#include <memory>
#include <string>

#include "RequestContext.h"
#include "RequestLoop.h"
#include "Socket.h"

namespace circuitcast {

class PluginLog;
class ResultsServer;
class ScoringCapture;

class ClientConnection final : public RequestContext {
 public:
  /// Size of one receive; the requests of one receive form one pacing group.
  static constexpr std::size_t kReceiveSize = 1024;

  ClientConnection(ResultsServer& server, std::shared_ptr<ScoringCapture> capture, net::SocketHandle socket,
                   std::uint32_t peerAddress);

  /// Serves the connection until the peer closes it, an error ends it, a
  /// malformed request arrives or the server stops; then releases the socket.
  void Run();

  /// Takes one receive's bytes: answers every whole request in it, then the
  /// requests held back by pacing. False when the connection must end.
  bool HandleReceive(const std::uint8_t* data, std::size_t size);

  /// Sends all `length` bytes; logs a peer that stopped taking them.
  static bool SendAll(net::SocketHandle socket, const std::uint8_t* data, std::uint16_t length, PluginLog& log);

  // RequestContext
  RequestPacer& Pacer() override { return pacer_; }
  const ChangeMarks& Marks() override;
  int ConnectionLimit() override;
  int OpenConnections() override;
  void ReadSnapshot(const SnapshotReader& reader) override;
  bool KeepsRaceContext() override { return true; }
  void ReadRaceContext(const RaceContextReader& reader) override;
  std::shared_ptr<const TrackStrip> ReadyStrip() override;
  bool Send(const std::uint8_t* data, std::size_t length) override;
  void Log(const std::string& text) override;
  std::string PeerText() override { return peerText_; }
  MessageBuilder::Buffer& ReplyBuffer() override { return reply_; }

 private:
  net::SocketHandle Socket() const { return static_cast<net::SocketHandle>(pacer_.socket); }

  ResultsServer& server_;
  std::shared_ptr<ScoringCapture> capture_;  // its own, so a thread the stop leaves behind never reads freed memory
  RequestPacer pacer_;
  RequestLoop loop_;
  MessageBuilder::Buffer reply_;
  std::string peerText_;
};

}  // namespace circuitcast
