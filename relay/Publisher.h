#pragma once
// The venue's end of the publish link: keeps every wire message a viewer of
// this relay would be sent (header and cars when they change, each sample, the
// outline once complete, the race context when the upstream answers it), each
// with a sequence number, and sends them over one outbound TLS WebSocket to a
// public relay, compressed (PublishFrame). The public side's hello says what
// it lacks, so after a cut (or a public relay started anew) the messages it
// missed go first and its history ends equal to this one. While the link is
// down it connects again after 1, 2, 4, at most 8 s; a silent link is found by
// WebSocket pings within 10 s. The messages are held in memory up to
// kMaxHeldBytes (a day of a full grid); beyond it the oldest go, with a line.
// The venue's upstream lost goes over too (after what came before it), so the
// public page shows the data stale as the venue's does.
//
// Owned by the Relay beside its upstream; I/O thread only.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "PublishFrame.h"
#include "RequestContext.h"
#include "RequestPacer.h"

namespace circuitcast {

class RelayData;
class RelayLog;

class Publisher : private RequestContext {
 public:
  struct Options {
    std::string url;    // wss://host[:port][/path]
    std::string ca;     // a CA file to verify against; empty: the system's store
    std::string name;   // who publishes, for the public relay's log
  };
  struct Url {
    std::string host;
    std::uint16_t port = 443;
    std::string path = "/";
  };
  static constexpr std::size_t kMaxHeldBytes = 512u << 20;
  static constexpr int kMaxBackoffSeconds = 8;

  /// Splits a wss:// URL; false with the reason in `error`.
  static bool ParseUrl(const std::string& url, Url& parsed, std::string& error);

  Publisher(boost::asio::io_context& io, Options options, RelayData& data, RelayLog& log);
  ~Publisher() override;
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  /// Checks the URL and the CA file, then starts connecting. False with the
  /// reason in `error`.
  bool Start(const std::string& token, std::string& error);
  void Stop();

  // What the relay learned from its upstream.
  void SampleArrived();
  void SessionChanged();
  void TrackReady();
  /// The venue's upstream is gone: the public side is told once it holds
  /// everything before, so its data turns stale too.
  void UpstreamLost();

  std::uint64_t BytesSent() const { return bytesSent_; }
  std::uint64_t RawBytesSent() const { return rawBytesSent_; }

 private:
  using Socket = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

  void Connect();
  void OnHello(const std::uint8_t* data, std::size_t size);
  void ReadOn();
  void Pump();
  void Write();  // writing_, then writingCount_ messages are sent
  void Lose(const std::string& why);
  void Hold(const std::uint8_t* data, std::size_t length);

  // RequestContext: answers the relay's own requests into the held messages.
  RequestPacer& Pacer() override { return pacer_; }
  const ChangeMarks& Marks() override;
  int ConnectionLimit() override { return 1; }
  int OpenConnections() override { return 1; }
  void ReadSnapshot(const SnapshotReader& reader) override;
  bool KeepsRaceContext() override;
  void ReadRaceContext(const RaceContextReader& reader) override;
  std::shared_ptr<const TrackStrip> ReadyStrip() override;
  bool Send(const std::uint8_t* data, std::size_t length) override;
  void Log(const std::string& text) override;
  std::string PeerText() override { return "the publisher"; }
  MessageBuilder::Buffer& ReplyBuffer() override { return reply_; }

  boost::asio::io_context& io_;
  Options options_;
  std::string token_;  // sent as "Authorization: Bearer"
  Url url_;
  RelayData& data_;
  RelayLog& log_;
  RequestPacer pacer_;
  MessageBuilder::Buffer reply_{};

  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::steady_timer retryTimer_;
  std::unique_ptr<Socket> socket_;
  std::unique_ptr<PublishEncoder> encoder_;
  boost::beast::flat_buffer input_;
  boost::beast::websocket::response_type refusal_;
  std::string writing_;
  std::size_t writingCount_ = 0;
  bool writeActive_ = false;
  bool ready_ = false;  // the hello came: frames may go
  // A context answer being built (its messages kept aside in answer_), and
  // the bodies last held of each context type (empty: none this session).
  bool answering_ = false;
  std::vector<std::string> answer_;
  std::string lastContext_[kAllMessageTypeCount - kMessageTypeCount];
  bool upstreamLost_ = false;
  bool staleSent_ = false;  // on this connection, since the upstream was lost
  bool stopped_ = true;
  int backoffSeconds_ = 1;
  std::uint64_t attempt_ = 0;

  // The held messages: held_[i] has sequence number firstHeld_ + i.
  std::uint64_t stream_;
  std::deque<std::string> held_;
  std::uint64_t firstHeld_ = 1;
  std::size_t heldBytes_ = 0;
  std::uint64_t sendSeq_ = 0;  // next to send on this connection
  std::uint64_t bytesSent_ = 0;
  std::uint64_t rawBytesSent_ = 0;
};

}  // namespace circuitcast
