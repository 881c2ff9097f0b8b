#pragma once
// One viewer of the relay's binary server: its socket, its pacing state, its
// request loop, and the bytes of replies its socket has not taken yet. Those
// are bounded: a viewer that lets more than kMaxQueuedBytes pile up has
// stopped reading and is dropped, so no queue grows without bound.
//
// Created and kept by the BinaryServer; its asynchronous operations hold a
// shared reference until they finish. I/O thread only.
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RequestContext.h"
#include "RequestLoop.h"

namespace circuitcast {

class BinaryServer;

class BinaryConnection final : public RequestContext, public std::enable_shared_from_this<BinaryConnection> {
 public:
  /// Several full outlines and a second of 255-car updates; a reader is far behind beyond it.
  static constexpr std::size_t kMaxQueuedBytes = 256 * 1024;
  /// One receive; the requests whole after it form one pacing group.
  static constexpr std::size_t kReceiveSize = 1024;

  BinaryConnection(BinaryServer& server, boost::asio::ip::tcp::socket socket);

  /// Starts reading requests.
  void Start();
  /// Closes the socket and leaves the server; nothing is logged.
  void Close();

  // RequestContext
  RequestPacer& Pacer() override { return pacer_; }
  const ChangeMarks& Marks() override;
  int ConnectionLimit() override;
  int OpenConnections() override;
  void ReadSnapshot(const SnapshotReader& reader) override;
  /// Once the upstream has answered the race context; until then its types
  /// are logged as unknown, as by a relay built before them.
  bool KeepsRaceContext() override;
  void ReadRaceContext(const RaceContextReader& reader) override;
  std::shared_ptr<const TrackStrip> ReadyStrip() override;
  bool Send(const std::uint8_t* data, std::size_t length) override;
  void Log(const std::string& text) override;
  std::string PeerText() override { return peer_; }
  MessageBuilder::Buffer& ReplyBuffer() override;
  bool Abandoned() override { return abandoned_; }

 private:
  void Read();
  void WriteQueued();

  BinaryServer& server_;
  boost::asio::ip::tcp::socket socket_;
  std::string peer_;
  RequestPacer pacer_;
  RequestLoop loop_;
  std::array<std::uint8_t, kReceiveSize> input_{};
  std::vector<std::uint8_t> queued_;   // waiting for the socket
  std::vector<std::uint8_t> writing_;  // handed to the write in progress
  bool writeActive_ = false;
  bool abandoned_ = false;
  bool closed_ = false;
};

}  // namespace circuitcast
