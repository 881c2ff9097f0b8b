#pragma once
// The public relay's upstream when a venue publishes to it: listens on the
// ingest port for one publisher at a time, judges each attempt (IngestGate),
// and feeds the wire messages of its frames to the relay's data through the
// same reply handling as a live upstream, then tells the relay through the
// upstream's observer. So the page, binary viewers and the recording are
// served exactly as if this relay followed the plug-in. It keeps the stream
// it holds and the next message it lacks, and tells every new connection, so
// a venue back after an outage sends only what is missing. A publisher that
// goes is an upstream lost (the data is marked stale).
//
// Owned by the Relay in place of an UpstreamClient; I/O thread only.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "IngestGate.h"
#include "LogLimiter.h"
#include "MessageReader.h"
#include "PublishFrame.h"
#include "ReplyHandler.h"
#include "UpstreamClient.h"

namespace circuitcast {

class IngestConnection;
class RelayData;
class RelayLog;

class IngestServer : private ReplyHandler::Listener {
 public:
  struct Options {
    std::string bind = "127.0.0.1";
    std::uint16_t port = 0;
    bool replace = false;  // a new publisher replaces the one publishing
  };
  /// Connections not yet accepted as the publisher, at most; more are closed at once.
  static constexpr std::size_t kMaxPending = 16;

  IngestServer(boost::asio::io_context& io, Options options, RelayData& data, RelayLog& log,
               UpstreamClient::Observer& observer);
  ~IngestServer() override;
  IngestServer(const IngestServer&) = delete;
  IngestServer& operator=(const IngestServer&) = delete;

  /// The token publishers must present; set before Start.
  void SetToken(const std::string& token) { gate_ = IngestGate(token); }
  bool Start(std::string& error);
  void Stop();
  std::uint16_t Port() const { return port_; }

  // For IngestConnection.
  /// An upgrade request: empty to accept it (it becomes the publisher once
  /// its WebSocket is accepted), else the refusal's HTTP status and text.
  struct Judgement {
    unsigned status = 0;
    std::string text;
  };
  Judgement Judge(IngestConnection& connection, const std::string& token);
  void Accepted(const std::shared_ptr<IngestConnection>& connection);
  /// A data frame from `connection`; false with `error` set closes it.
  bool Frame(IngestConnection& connection, const std::uint8_t* data, std::size_t size, std::string& error);
  /// `connection` ended (`why` for the log; empty when closed by us).
  void Ended(IngestConnection& connection, const std::string& why);
  void Note(LogLimiter::Kind kind, const std::string& text) { limiter_.Note(kind, text); }
  RelayLog& Log() { return log_; }

 private:
  void Accept();
  void Apply(const std::string& message);

  // ReplyHandler::Listener
  void RequestAgain(MessageType) override {}
  void DataStored() override;
  void FirstVehicles() override {}
  void ChangesMarked(std::uint8_t mask) override;
  void ContextStored(MessageType type, bool changed) override;
  void Log(const char* text) override;

  boost::asio::io_context& io_;
  Options options_;
  RelayData& data_;
  RelayLog& log_;
  UpstreamClient::Observer& observer_;
  IngestGate gate_;
  LogLimiter limiter_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  bool stopped_ = true;

  std::set<std::shared_ptr<IngestConnection>> pending_;
  std::shared_ptr<IngestConnection> publisher_;
  std::unique_ptr<PublishDecoder> decoder_;  // of publisher_'s connection

  // The stream held and the next message it lacks.
  std::uint64_t stream_ = 0;
  std::uint64_t nextSeq_ = 0;
  MessageReader wire_;
  ReplyHandler replies_{*this};
  bool vehiclesSeen_ = false;
};

}  // namespace circuitcast
