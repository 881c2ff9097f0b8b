#pragma once
// The console client's end of the wire protocol: connects to a results server
// (the plug-in's or a relay), completes the handshake and fetches the session,
// the vehicles, the live update and the track strip into a mirror of its own.
// Every reply is cut out of the byte stream by the shared message reader and
// checked against its type's size before it is stored.
//
// Used on one thread; owns its socket and its mirror.
#include <cstdint>
#include <string>

#include "MessageReader.h"
#include "RaceContext.h"
#include "TimingData.h"
#include "TrackStrip.h"
#include "Socket.h"

namespace circuitcast {

class ResultsProbe {
 public:
  enum class Status {
    kOk,
    kConnectFailed,  // refused, unreachable or no answer in time
    kClosed,         // the server closed the connection
    kHandshakeFailed,
    kMalformed,      // a reply that breaks the protocol
    kTimeout,        // the server stopped answering
  };

  explicit ResultsProbe(int timeoutMs = 3000) : timeoutMs_(timeoutMs) {}
  ~ResultsProbe();
  ResultsProbe(const ResultsProbe&) = delete;
  ResultsProbe& operator=(const ResultsProbe&) = delete;

  /// Connects and completes the handshake.
  Status Connect(const std::string& host, std::uint16_t port);
  /// Fetches everything: track strip (when `withStrip`), session, vehicles, update.
  Status FetchAll(bool withStrip);
  /// One poll of the viewer's cycle: the update, plus whatever the last change
  /// mask or a new track name says must be fetched again.
  Status Poll(bool withStrip);

  /// Why the last call failed, in words.
  const std::string& Error() const { return error_; }
  std::uint8_t HandshakeResult() const { return handshakeResult_; }
  std::uint16_t HandshakeVersion() const { return handshakeVersion_; }

  const TimingData& Timing() const { return timing_; }
  /// Vehicle identities of the last VehicleInfo reply (may differ in count from the update).
  std::uint8_t InfoCount() const { return infoCount_; }
  const TrackStrip& Strip() const { return strip_; }
  /// Chunks received for the current strip, and how many its table announces.
  std::size_t StripChunksReceived() const { return chunksReceived_; }
  std::size_t StripChunksExpected() const { return chunksExpected_; }
  bool StripComplete() const { return chunksExpected_ > 0 && chunksReceived_ >= chunksExpected_; }

  /// The race context the server answered (classes, phase, weather,
  /// race-control lines); nullptr while it never did (a server built before
  /// the context types, which ignores them). Vehicle record i is the car of
  /// update record i when the slots match.
  const RaceContext* Context() const { return contextAnswered_ ? &context_ : nullptr; }

  /// The viewer's text for a handshake result code (without line end).
  static std::string HandshakeText(std::uint8_t result, std::uint16_t version);

 private:
  Status Fail(Status status, const std::string& text);
  Status SendRequests(const std::uint8_t* data, std::size_t size);
  /// Reads one whole message into header/body (body valid until the next read).
  Status ReadMessage(MessageHeader& header, const std::uint8_t*& body, std::size_t& length);
  /// Reads and stores replies until the reply of type `last` has been stored.
  Status ReadUntil(std::uint8_t last);
  Status Store(const MessageHeader& header, const std::uint8_t* body, std::size_t length);

  int timeoutMs_;
  net::SocketHandle socket_ = net::kInvalidSocket;
  MessageReader reader_;
  std::string error_;
  std::string peer_;
  std::uint8_t handshakeResult_ = 0;
  std::uint16_t handshakeVersion_ = 0;
  std::uint8_t pendingMask_ = 0;  // change bits not yet acted on
  TimingData timing_;
  static constexpr int kContextRetryPolls = 8;
  int pollsSinceContextRequest_ = 0;
  RaceContext context_;
  bool contextAnswered_ = false;
  std::uint8_t infoCount_ = 0;
  bool haveSession_ = false;
  TrackStrip strip_;
  std::string stripTrack_;  // track name the strip was requested for
  std::size_t chunksReceived_ = 0;
  std::size_t chunksExpected_ = 0;
  static constexpr int kStripRetryPolls = 3;
  int pollsSinceStripRequest_ = 0;
};

}  // namespace circuitcast
