#pragma once
// The relay's end of its upstream: connects to a results server (the plug-in
// or another relay) as a viewer does, sends the handshake, asks for UpdateData
// every second, for SessionInfo and VehicleInfo when a change mask (or a new
// connection) says so, for the outline until it is complete and for the race
// context after the handshake and when a change mask says so, and stores every
// reply into the RelayData through the same reply handling as the viewer. An
// upstream that never answers the race-context types (an older server) leaves
// the relay's context unanswered, and the relay serves as it did before them.
// When the connection goes (or never comes, or falls silent) it connects again
// by itself after 1, 2, 4 ... at most 30 s; the data stays and is served.
//
// Owned by the Relay; every member runs on the I/O thread of `io`.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "ContextRequests.h"
#include "MessageReader.h"
#include "ReplyHandler.h"

namespace circuitcast {

class RelayData;
class RelayLog;

class UpstreamClient : private ReplyHandler::Listener {
 public:
  /// What the relay learns from its upstream; called on the I/O thread.
  class Observer {
   public:
    virtual ~Observer() = default;
    /// A new sample is in the history (the data is live).
    virtual void SampleArrived() = 0;
    /// The session header or the set of cars changed.
    virtual void SessionChanged() = 0;
    /// A complete outline is now served.
    virtual void TrackReady() = 0;
    /// The connection went (or could not be made); reconnecting follows.
    virtual void UpstreamLost() = 0;
  };

  static constexpr std::chrono::seconds kPollInterval{1};
  static constexpr std::chrono::seconds kConnectTimeout{10};
  /// A connected upstream that answers nothing for this long counts as lost.
  static constexpr std::chrono::seconds kSilenceLimit{10};
  static constexpr int kMaxBackoffSeconds = 30;

  UpstreamClient(boost::asio::io_context& io, std::string host, std::uint16_t port, RelayData& data, RelayLog& log,
                 Observer& observer);
  ~UpstreamClient() override;
  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  /// Starts the first connection attempt.
  void Start();
  /// Closes the connection and every timer; nothing is attempted after it.
  void Stop();

  /// What a stored reply of type 1 to 4 tells `observer`: a new sample, a
  /// changed header or set of cars, a complete outline. The first cars since
  /// `vehiclesSeen` was cleared mark the header and cars for downstream viewers.
  /// One rule for a live upstream and a replayed recording.
  static void Announce(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength,
                       std::int32_t samplesBefore, RelayData& data, RelayLog& log, bool& vehiclesSeen,
                       Observer& observer);

  bool HandshakeDone() const { return handshakeDone_; }
  /// Seconds the next reconnection waits.
  int NextBackoffSeconds() const { return backoffSeconds_; }

 private:
  void Connect();
  void OnConnected();
  void Read();
  void OnBytes(std::size_t size);
  void HandleReply(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength);
  void Poll();
  void Lose(const std::string& why);
  void ScheduleReconnect();
  void CheckTrackName();

  void WriteRequest(MessageType type);
  void WriteContextRequests();
  void WriteHandshake();
  void Queue(const std::uint8_t* data, std::size_t size);
  void WriteNext();

  // ReplyHandler::Listener
  void RequestAgain(MessageType type) override;
  void DataStored() override;
  void FirstVehicles() override {}
  void ChangesMarked(std::uint8_t mask) override;
  void Log(const char* text) override;
  void ContextStored(MessageType type, bool changed) override;

  boost::asio::io_context& io_;
  std::string host_;
  std::uint16_t port_;
  RelayData& data_;
  RelayLog& log_;
  Observer& observer_;

  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer connectTimer_;
  boost::asio::steady_timer pollTimer_;
  boost::asio::steady_timer retryTimer_;
  std::array<std::uint8_t, 16384> input_{};
  MessageReader reader_;
  ReplyHandler replies_{*this};
  std::deque<std::uint8_t> output_;
  std::array<std::uint8_t, 256> writing_{};
  bool writeActive_ = false;

  bool stopped_ = true;
  bool connected_ = false;
  bool handshakeDone_ = false;
  bool vehiclesSeen_ = false;  // a VehicleInfo stored on this connection
  ContextRequests contextRequests_;
  int backoffSeconds_ = 1;
  // Counts connection attempts, so a handler of an old one does nothing.
  std::uint64_t attempt_ = 0;
  std::chrono::steady_clock::time_point lastReply_;
};

}  // namespace circuitcast
