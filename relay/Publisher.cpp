/*
 * Runs the venue's end of the publish link on the I/O thread. The relay's observer calls answer
 * requests through the RequestContext interface, and Send puts each wire message in held_ with the
 * next sequence number. Connect chains resolve, TCP connect, TLS and WebSocket handshakes, then
 * waits for the hello, which OnHello turns into sendSeq_. Pump and Write then alternate, with one
 * frame in flight at a time, until everything held is sent. Each async callback carries the
 * attempt_ it began under. Lose and Stop bump attempt_, so handlers of a dropped connection return
 * at once; Lose then retries after a doubling wait.
 */
#include "Publisher.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <random>

#include "AnswerRequest.h"
#include "RelayData.h"
#include "RelayLog.h"

namespace circuitcast {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using boost::system::error_code;

namespace {

// Combines two random_device draws into 64 bits and repeats while the result is zero. A hello with
// stream 0 means the public relay holds nothing, so a stream_ of 0 would match a fresh relay's
// hello in OnHello.
std::uint64_t NewStreamId() {
  std::random_device device;
  std::uint64_t id = 0;
  while (id == 0) id = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  return id;
}

// Any colon in the host marks an IPv6 literal, which gets brackets so the port stays separable:
// host "::1" with port 8443 gives "[::1]:8443".
std::string HostText(const Publisher::Url& url) {
  const bool v6 = url.host.find(':') != std::string::npos;
  return (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port);
}

}  // namespace

bool Publisher::ParseUrl(const std::string& url, Url& parsed, std::string& error) {
  const std::string scheme = "wss://";
  if (url.compare(0, scheme.size(), scheme) != 0) {
    error = "--publish " + url + ": must start with wss:// (the token only ever travels over TLS)";
    return false;
  }
  std::string rest = url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  parsed.path = slash == std::string::npos ? "/" : rest.substr(slash);
  std::string authority = rest.substr(0, slash);
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) {
      error = "--publish " + url + ": an unclosed [ in the address";
      return false;
    }
    parsed.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        error = "--publish " + url + ": text after the address";
        return false;
      }
      port = authority.substr(close + 2);
    }
  } else {
    const std::size_t colon = authority.find(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (parsed.host.empty()) {
    error = "--publish " + url + ": no host";
    return false;
  }
  parsed.port = 443;
  if (!port.empty() || authority.back() == ':') {
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(port) < 1 || std::stoi(port) > 65535) {
      error = "--publish " + url + ": the port must be 1 to 65535";
      return false;
    }
    parsed.port = static_cast<std::uint16_t>(std::stoi(port));
  }
  // Only bytes 0x21 to 0x7e pass, so no spaces, control characters or non-ASCII, because the path
  // goes verbatim into the WebSocket handshake request.
  for (char c : parsed.path) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) {
      error = "--publish " + url + ": the path may hold printable ASCII only";
      return false;
    }
  }
  return true;
}

// stream_ is drawn once per Publisher, so every reconnect of this object presents the same id and
// can resume. A new Publisher gets a new id, and the public side then receives everything held.
Publisher::Publisher(asio::io_context& io, Options options, RelayData& data, RelayLog& log)
    : io_(io),
      options_(std::move(options)),
      data_(data),
      log_(log),
      tls_(ssl::context::tls_client),
      resolver_(io),
      retryTimer_(io),
      stream_(NewStreamId()) {}

Publisher::~Publisher() { Stop(); }

// The token is kept for the handshake decorator. A bad CA file or system store is reported before
// any connection is tried. stopped_ is cleared only here, so nothing connects before Start
// succeeds.
bool Publisher::Start(const std::string& token, std::string& error) {
  token_ = token;
  if (!ParseUrl(options_.url, url_, error)) return false;
  error_code ec;
  tls_.set_verify_mode(ssl::verify_peer, ec);
  if (options_.ca.empty())
    tls_.set_default_verify_paths(ec);
  else
    tls_.load_verify_file(options_.ca, ec);
  if (ec) {
    error = (options_.ca.empty() ? std::string("the system's certificate store") : "--ca " + options_.ca) + ": " +
            ec.message();
    return false;
  }
  stopped_ = false;
  log_.Line("Publishing to " + options_.url + " as " + options_.name + ".\n");
  Connect();
  return true;
}

void Publisher::Stop() {
  if (stopped_) return;
  stopped_ = true;
  log_.Line("Publish: " + std::to_string(bytesSent_) + " bytes sent for " + std::to_string(rawBytesSent_) +
            " bytes of messages.\n");
  // Bumping attempt_ turns every handler still queued for this connection, including the retry
  // timer's, into a no-op.
  ++attempt_;
  resolver_.cancel();
  retryTimer_.cancel();
  if (socket_) {
    error_code ignored;
    beast::get_lowest_layer(*socket_).socket().close(ignored);
  }
  // The stream itself stays until the next Connect or the end: handlers of
  // the closed operations may still be queued.
}

// ----------------------------------------------------------------------------
// what is held
// ----------------------------------------------------------------------------

void Publisher::SampleArrived() {
  // A sample means the upstream is back, so no stale frame is due. The kUpdateData answer goes
  // through Send with answering_ false, and so straight into held_.
  upstreamLost_ = false;
  AnswerRequest(*this, kUpdateData);
  if (KeepsRaceContext()) {
    // The public side keeps the context it was sent: only a change goes.
    for (const MessageType type : {kVehicleContext, kSessionContext, kRaceControl}) {
      // answering_ diverts Send's output into answer_, so the whole answer for this type can be
      // compared before any of it is held.
      answering_ = true;
      answer_.clear();
      AnswerRequest(*this, type);
      answering_ = false;
      // Compared without the headers, whose change bits may differ.
      std::string bodies;
      for (const std::string& message : answer_) bodies.append(message, kHeaderSize);
      // Context types follow the kMessageTypeCount plain types, so subtracting gives each its own
      // slot. An empty answer empties the slot and holds nothing, so the next non-empty answer
      // goes even if it equals the one before.
      std::string& last = lastContext_[static_cast<std::size_t>(type - kMessageTypeCount)];
      if (!answer_.empty() && bodies == last) continue;
      last = std::move(bodies);
      for (const std::string& message : answer_)
        Hold(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    }
  }
  Pump();
}

void Publisher::SessionChanged() {
  // A new session's context goes whole, even where it equals the old one's.
  for (std::string& last : lastContext_) last.clear();
  // Session and car info are held in that order, ahead of any later sample.
  AnswerRequest(*this, kSessionInfo);
  AnswerRequest(*this, kVehicleInfo);
  Pump();
}

void Publisher::UpstreamLost() {
  upstreamLost_ = true;
  // Each loss resets this, so Pump sends a fresh stale frame once every message held before it has
  // gone.
  staleSent_ = false;
  Pump();
}

void Publisher::TrackReady() {
  AnswerRequest(*this, kTrackstrip);
  Pump();
}

bool Publisher::Send(const std::uint8_t* data, std::size_t length) {
  // Only messages inside a context answer that are at least a header long are collected. Anything
  // else is held directly, and Send reports success either way.
  if (answering_ && length >= kHeaderSize) {
    answer_.emplace_back(reinterpret_cast<const char*>(data), length);
    return true;
  }
  Hold(data, length);
  return true;
}

void Publisher::Hold(const std::uint8_t* data, std::size_t length) {
  held_.emplace_back(reinterpret_cast<const char*>(data), length);
  heldBytes_ += length;
  // Past 512 MiB, the oldest messages go until at most 90% (about 460.8 MiB) remain, so trimming
  // runs once per burst rather than on every message. firstHeld_ advances with each drop, which
  // keeps held_[i] at sequence firstHeld_ + i; Pump and OnHello skip the dropped numbers.
  if (heldBytes_ > kMaxHeldBytes) {
    std::uint64_t dropped = 0;
    while (heldBytes_ > kMaxHeldBytes * 9 / 10 && !held_.empty()) {
      heldBytes_ -= held_.front().size();
      held_.pop_front();
      ++firstHeld_;
      ++dropped;
    }
    log_.Line("Publish: more than " + std::to_string(kMaxHeldBytes >> 20) + " MiB held while the link is down: the " +
              std::to_string(dropped) + " oldest messages are dropped.\n");
  }
}

const ChangeMarks& Publisher::Marks() { return data_.marks; }
void Publisher::ReadSnapshot(const SnapshotReader& reader) { data_.ReadSnapshot(reader); }
bool Publisher::KeepsRaceContext() { return data_.contextAnswered; }
void Publisher::ReadRaceContext(const RaceContextReader& reader) {
  reader(data_.context, static_cast<std::uint8_t>(data_.history.sessionStatus.vehicleCount));
}
std::shared_ptr<const TrackStrip> Publisher::ReadyStrip() { return data_.ServedStrip(); }
void Publisher::Log(const std::string& text) { log_.Line("Publish: " + text); }

// ----------------------------------------------------------------------------
// the link
// ----------------------------------------------------------------------------

void Publisher::Connect() {
  // Each attempt gets a fresh socket and encoder, because the zstd stream and per-type history
  // must restart with the connection to match the public side's new decoder.
  if (stopped_) return;
  const std::uint64_t attempt = ++attempt_;
  ready_ = writeActive_ = staleSent_ = false;
  input_.clear();
  socket_ = std::make_unique<Socket>(io_, tls_);
  encoder_ = std::make_unique<PublishEncoder>();
  // This deadline bounds the TCP connect and the TLS handshake. It is lifted once TLS is up, and
  // the WebSocket timeouts take over.
  beast::get_lowest_layer(*socket_).expires_after(std::chrono::seconds(10));
  resolver_.async_resolve(
      url_.host, std::to_string(url_.port),
      [this, attempt](const error_code& ec, asio::ip::tcp::resolver::results_type found) {
        if (attempt != attempt_) return;
        if (ec) return Lose("cannot resolve " + url_.host + ": " + ec.message());
        beast::get_lowest_layer(*socket_).async_connect(found, [this, attempt](const error_code& ec2,
                                                                                 const asio::ip::tcp::endpoint&) {
          if (attempt != attempt_) return;
          if (ec2) return Lose("cannot connect to " + HostText(url_) + ": " + ec2.message());
          error_code ignored;
          beast::get_lowest_layer(*socket_).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
          auto& tls = socket_->next_layer();
          error_code literal;
          asio::ip::make_address(url_.host, literal);
          // The name the certificate must carry; SNI only for a name, not an address.
          if (literal) SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str());
          tls.set_verify_callback(ssl::host_name_verification(url_.host));
          tls.async_handshake(ssl::stream_base::client, [this, attempt](const error_code& ec3) {
            if (attempt != attempt_) return;
            if (ec3) return Lose("TLS handshake with " + HostText(url_) + " failed: " + ec3.message());
            // The WebSocket has a 10 s handshake limit and pings after 10 s of silence. Inbound
            // messages are capped at 4096 bytes, and only the first one, the hello, is parsed.
            beast::get_lowest_layer(*socket_).expires_never();
            websocket::stream_base::timeout timeout{};
            timeout.handshake_timeout = std::chrono::seconds(10);
            timeout.idle_timeout = std::chrono::seconds(10);
            timeout.keep_alive_pings = true;
            socket_->set_option(timeout);
            socket_->binary(true);
            socket_->read_message_max(4096);
            socket_->set_option(websocket::stream_base::decorator([this](websocket::request_type& request) {
              request.set(http::field::authorization, "Bearer " + token_);
              request.set("X-Circuitcast-Publisher", options_.name);
              request.set(http::field::user_agent, "circuitcast-relay");
            }));
            refusal_ = {};
            // The Host header omits the default port 443 and otherwise uses HostText's form.
            const std::string host = url_.port == 443 ? url_.host : HostText(url_);
            socket_->async_handshake(refusal_, host, url_.path, [this, attempt](const error_code& ec4) {
              if (attempt != attempt_) return;
              if (ec4 == websocket::error::upgrade_declined) {
                // A refusal is logged as its HTTP status followed by its body, trimmed of trailing
                // line ends and cut to 200 characters.
                std::string text = refusal_.body();
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                if (text.size() > 200) text.resize(200);
                return Lose("the public relay refused the link: " + std::to_string(refusal_.result_int()) + " " +
                            text);
              }
              if (ec4) return Lose("WebSocket handshake with " + HostText(url_) + " failed: " + ec4.message());
              // The first message after the handshake must be the hello, and nothing is sent
              // before it.
              socket_->async_read(input_, [this, attempt](const error_code& ec5, std::size_t) {
                if (attempt != attempt_) return;
                if (ec5) return Lose("the link went before the public relay said what it holds: " + ec5.message());
                const auto data = input_.cdata();
                OnHello(static_cast<const std::uint8_t*>(data.data()), data.size());
              });
            });
          });
        });
      });
}

void Publisher::OnHello(const std::uint8_t* data, std::size_t size) {
  PublishHello hello;
  if (!PublishFrame::ParseHello(data, size, hello)) return Lose("the public relay's hello is malformed");
  // Resumes where the hello says only if it names this stream and claims no more than is held,
  // never before the first message still held. With firstHeld_ 100 and 50 held (end 150): nextSeq
  // 120 resumes at 120; nextSeq 90 starts at 100, since 90 to 99 were dropped; nextSeq 160 or
  // another stream starts at 100.
  const std::uint64_t end = firstHeld_ + held_.size();
  if (hello.stream == stream_ && hello.nextSeq <= end)
    sendSeq_ = std::max(hello.nextSeq, firstHeld_);
  else
    sendSeq_ = firstHeld_;  // a public relay new to this stream gets everything held
  // A completed hello resets the retry wait, so the next loss waits 1 s again.
  backoffSeconds_ = 1;
  ready_ = true;
  log_.Line("Publish: connected to " + HostText(url_) + "; " + std::to_string(end - sendSeq_) +
            " messages to catch up.\n");
  ReadOn();
  Pump();
}

void Publisher::ReadOn() {
  // A read stays posted so pings are answered and a close is seen.
  const std::uint64_t attempt = attempt_;
  // The content of these reads is discarded. Only errors matter, and each one ends the link
  // through Lose.
  input_.clear();
  socket_->async_read(input_, [this, attempt](const error_code& ec, std::size_t) {
    if (attempt != attempt_) return;
    if (ec)
      return Lose(ec == beast::error::timeout ? std::string("the link is silent") : "link lost: " + ec.message());
    ReadOn();
  });
}

void Publisher::Pump() {
  if (!ready_ || writeActive_ || stopped_) return;
  // Skips messages that Hold dropped since the last frame.
  sendSeq_ = std::max(sendSeq_, firstHeld_);
  const std::uint64_t end = firstHeld_ + held_.size();
  if (sendSeq_ >= end) {
    if (upstreamLost_ && !staleSent_) {
      staleSent_ = true;
      writing_ = PublishFrame::Stale(stream_);
      writingCount_ = 0;
      Write();
    }
    return;
  }
  std::vector<const std::string*> batch;
  std::size_t raw = 0;
  // A frame takes messages until the next would pass 256 KiB, but always takes at least one. 200
  // KiB followed by 100 KiB sends the first alone, and a single 300 KiB message also goes alone.
  for (std::uint64_t seq = sendSeq_; seq < end && raw < PublishFrame::kMaxRawBytes; ++seq) {
    const std::string& message = held_[static_cast<std::size_t>(seq - firstHeld_)];
    if (!batch.empty() && raw + message.size() > PublishFrame::kMaxRawBytes) break;
    batch.push_back(&message);
    raw += message.size();
  }
  // writing_ holds the frame until its write completes. Pump returns while writeActive_ is set, so
  // the buffer is never replaced under an active write.
  writing_ = encoder_->Frame(stream_, sendSeq_, batch);
  if (writing_.empty()) return Lose("compression failed");
  writingCount_ = batch.size();
  // This counts the frame when it is built, not when the write succeeds.
  rawBytesSent_ += raw;
  Write();
}

void Publisher::Write() {
  writeActive_ = true;
  const std::uint64_t attempt = attempt_;
  socket_->async_write(asio::buffer(writing_), [this, attempt](const error_code& ec, std::size_t size) {
    if (attempt != attempt_) return;
    writeActive_ = false;
    if (ec) return Lose("link lost: " + ec.message());
    bytesSent_ += size;
    // Only a completed write advances sendSeq_, and a stale frame has writingCount_ 0. After a
    // failed write, the next hello decides where to resume.
    sendSeq_ += writingCount_;
    Pump();
  });
}

void Publisher::Lose(const std::string& why) {
  if (stopped_) return;
  ++attempt_;
  ready_ = writeActive_ = false;
  if (socket_) {
    error_code ignored;
    beast::get_lowest_layer(*socket_).socket().close(ignored);
  }
  // Waits 1, 2, 4, 8, 8 seconds and so on. The wait used is the value before doubling, capped at
  // kMaxBackoffSeconds.
  const int wait = backoffSeconds_;
  backoffSeconds_ = std::min(backoffSeconds_ * 2, kMaxBackoffSeconds);
  log_.Line("Publish: " + why + "; " + std::to_string(held_.size()) + " messages held, trying again in " +
            std::to_string(wait) + " s.\n");
  const std::uint64_t attempt = attempt_;
  retryTimer_.expires_after(std::chrono::seconds(wait));
  retryTimer_.async_wait([this, attempt](const error_code& ec) {
    // If Stop cancelled the timer (ec set) or a newer attempt superseded this one, no reconnect
    // happens.
    if (ec || attempt != attempt_) return;
    Connect();
  });
}

}  // namespace circuitcast
