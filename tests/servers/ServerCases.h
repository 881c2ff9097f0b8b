#pragma once
// One suite of request/reply cases run against every results server of the
// system (the plug-in's, the headless relay's and the viewer's relay) over
// real loopback sockets: framing, requests split over writes, impossible
// lengths, the connection limit and pacing. Each test program supplies the
// servers it can run as ServerFactory values and instantiates the suite with
// them. Test thread only; the viewer's relay runs its event loop in Idle.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "MessageHeader.h"
#include "MessageReader.h"
#include "TimingData.h"

namespace circuitcast::testing {

/// A results server started for one test, holding a session of a few cars.
class ServerUnderTest {
 public:
  virtual ~ServerUnderTest() = default;
  virtual std::uint16_t Port() = 0;
  /// Lets the server run while the test waits; a server on a thread of its own
  /// needs nothing.
  virtual void Idle() {}
};

struct ServerFactory {
  std::string name;
  /// A running server whose handshake admits `limit` connections.
  std::function<std::unique_ptr<ServerUnderTest>(int limit)> start;
};

inline std::ostream& operator<<(std::ostream& out, const ServerFactory& factory) { return out << factory.name; }

/// A viewer's end of one connection, reading whole replies with every wait bounded.
class WireViewer {
 public:
  explicit WireViewer(ServerUnderTest& server) : server_(server) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connect completes in the kernel's backlog, whatever the server's loop does.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~WireViewer() { ::close(fd_); }
  WireViewer(const WireViewer&) = delete;
  WireViewer& operator=(const WireViewer&) = delete;

  bool Connected() const { return connected_; }

  /// Sends `bytes` in one write, so the server takes them in one receive.
  bool Send(const std::vector<std::uint8_t>& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  /// The next whole reply; nothing when none came within `timeout` or the server closed.
  std::optional<std::vector<std::uint8_t>> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      MessageHeader header{};
      const std::uint8_t* body = nullptr;
      std::size_t bodyLength = 0;
      if (reader_.Next(header, body, bodyLength) == MessageReader::Result::kMessage) {
        std::vector<std::uint8_t> message(kHeaderSize + bodyLength);
        std::copy(body - kHeaderSize, body + bodyLength, message.begin());
        return message;
      }
      if (closed_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      Pump();
    }
  }

  /// The handshake's result code, or -1 without a whole handshake reply.
  int Handshake() {
    const auto request = MessageBuilder::HandshakeRequest();
    if (!Send({request.begin(), request.end()})) return -1;
    const auto reply = Next();
    if (!reply || reply->size() != 8 || (*reply)[2] != kHandshakeInfo) return -1;
    return (*reply)[6];
  }

  /// True once the server has closed the connection (within the deadline).
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) Pump();
    return closed_;
  }

  /// True when no byte arrives for `quiet` (the server answered nothing).
  bool NothingWithin(std::chrono::milliseconds quiet) {
    const std::size_t before = reader_.Buffered();
    const auto deadline = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < deadline && !closed_) Pump();
    return reader_.Buffered() == before && !closed_;
  }

 private:
  // Reads what has arrived, giving the server its turn between short waits.
  void Pump() {
    server_.Idle();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) return;
    std::uint8_t bytes[16384];
    const ssize_t got = ::recv(fd_, bytes, sizeof bytes, 0);
    if (got <= 0) {
      closed_ = true;
      return;
    }
    reader_.Append(bytes, static_cast<std::size_t>(got));
  }

  ServerUnderTest& server_;
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  MessageReader reader_;
};

inline std::vector<std::uint8_t> RequestOf(std::uint8_t type, std::uint16_t length = 4) {
  return {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8), type, 0};
}

inline std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline std::uint8_t TypeOf(const std::optional<std::vector<std::uint8_t>>& reply) {
  return reply && reply->size() >= kHeaderSize ? (*reply)[2] : 0xFF;
}

/// Whether a reply's length is the one its type and its records need.
inline bool WellFormed(const std::vector<std::uint8_t>& reply) {
  if (reply.size() < kHeaderSize) return false;
  const std::size_t body = reply.size() - kHeaderSize;
  switch (reply[2]) {
    case kUpdateData:
      return body >= sizeof(SessionStatusRecord) &&
             body == sizeof(SessionStatusRecord) +
                         reply[kHeaderSize + offsetof(SessionStatusRecord, vehicleCount)] * sizeof(VehicleUpdateRecord);
    case kSessionInfo:
      return body == sizeof(SessionInfoRecord);
    case kVehicleInfo:
      return body % sizeof(VehicleInfoRecord) == 0;
    default:
      return true;
  }
}

class ServerSuite : public ::testing::TestWithParam<ServerFactory> {
 protected:
  void Start(int limit = 25) {
    server = GetParam().start(limit);
    ASSERT_NE(server, nullptr);
  }
  /// A connected viewer past its accepted handshake.
  std::unique_ptr<WireViewer> Viewer() {
    auto viewer = std::make_unique<WireViewer>(*server);
    EXPECT_TRUE(viewer->Connected());
    EXPECT_EQ(viewer->Handshake(), kHandshakeAccepted);
    return viewer;
  }
  std::unique_ptr<ServerUnderTest> server;
};

TEST_P(ServerSuite, RequestsSharingAWriteAreAnsweredInOrder) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  ASSERT_TRUE(viewer->Send(Joined({RequestOf(kSessionInfo), RequestOf(kVehicleInfo), RequestOf(kUpdateData)})));
  for (std::uint8_t type : {kSessionInfo, kVehicleInfo, kUpdateData}) {
    const auto reply = viewer->Next();
    ASSERT_TRUE(reply) << "no reply of type " << int(type);
    EXPECT_EQ(TypeOf(reply), type);
    EXPECT_TRUE(WellFormed(*reply)) << "type " << int(type) << ", " << reply->size() << " bytes";
  }
}

TEST_P(ServerSuite, RequestSplitOverWritesIsAnsweredOnceWhole) {
  ASSERT_NO_FATAL_FAILURE(Start());
  WireViewer viewer(*server);
  ASSERT_TRUE(viewer.Connected());
  // The handshake one byte at a time: nothing until its eighth byte.
  const auto handshake = MessageBuilder::HandshakeRequest();
  for (std::size_t i = 0; i + 1 < handshake.size(); ++i) {
    ASSERT_TRUE(viewer.Send({handshake[i]}));
    EXPECT_TRUE(viewer.NothingWithin(std::chrono::milliseconds(30))) << "answered after byte " << i;
  }
  ASSERT_TRUE(viewer.Send({handshake.back()}));
  const auto accepted = viewer.Next();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(TypeOf(accepted), kHandshakeInfo);

  // A whole request and half of the next: the first is answered now, the
  // second once its other half comes.
  const auto session = RequestOf(kSessionInfo);
  ASSERT_TRUE(viewer.Send(Joined({RequestOf(kUpdateData), {session[0], session[1]}})));
  EXPECT_EQ(TypeOf(viewer.Next()), kUpdateData);
  EXPECT_TRUE(viewer.NothingWithin(std::chrono::milliseconds(100)));
  ASSERT_TRUE(viewer.Send({session[2], session[3]}));
  EXPECT_EQ(TypeOf(viewer.Next()), kSessionInfo);
}

TEST_P(ServerSuite, ImpossibleLengthClosesTheConnectionAfterTheRequestsBeforeIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Below the header's own size, or above the largest message: the stream
  // cannot be walked past such a header.
  for (std::uint16_t length : {0, 1, 3, 40963, 65535}) {
    SCOPED_TRACE("length " + std::to_string(length));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->Send(Joined({RequestOf(kSessionInfo), RequestOf(kUpdateData, length), RequestOf(kVehicleInfo)})));
    EXPECT_EQ(TypeOf(viewer->Next()), kSessionInfo);
    EXPECT_TRUE(viewer->WaitClosed());
  }
  // The largest length a message may have is still walked over.
  auto viewer = Viewer();
  std::vector<std::uint8_t> largest = RequestOf(9, 40962);
  largest.resize(40962);
  ASSERT_TRUE(viewer->Send(Joined({largest, RequestOf(kUpdateData)})));
  EXPECT_EQ(TypeOf(viewer->Next()), kUpdateData);
}

TEST_P(ServerSuite, UnknownTypeIsNotAnsweredAndTheConnectionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  ASSERT_TRUE(viewer->Send(Joined({RequestOf(5), RequestOf(200), RequestOf(kSessionInfo)})));
  EXPECT_EQ(TypeOf(viewer->Next()), kSessionInfo);
}

TEST_P(ServerSuite, HandshakeOverTheLimitGetsResultFourAndIsStillServed) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  auto first = Viewer();
  WireViewer second(*server);
  ASSERT_TRUE(second.Connected());
  EXPECT_EQ(second.Handshake(), kHandshakeServerFull);
  ASSERT_TRUE(second.Send(RequestOf(kUpdateData)));
  const auto reply = second.Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(TypeOf(reply), kUpdateData);
  EXPECT_TRUE(WellFormed(*reply));
}

TEST_P(ServerSuite, ClosedConnectionsLeaveTheCount) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  auto first = Viewer();
  {
    WireViewer second(*server);
    ASSERT_TRUE(second.Connected());
    EXPECT_EQ(second.Handshake(), kHandshakeServerFull);
  }
  // Once the server has seen the second one go, the first is within the limit again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int result = -1;
  while (result != kHandshakeAccepted && std::chrono::steady_clock::now() < deadline) result = first->Handshake();
  EXPECT_EQ(result, kHandshakeAccepted);
}

TEST_P(ServerSuite, LimitZeroRefusesEveryHandshake) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  WireViewer viewer(*server);
  ASSERT_TRUE(viewer.Connected());
  EXPECT_EQ(viewer.Handshake(), kHandshakeServerFull);
}

TEST_P(ServerSuite, RequestsOfOneTypeInOneWriteGetAtMostTwoAnswers) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  // The first is admitted (the connection's first of its type), the others are
  // held back and answered once, at the end of their group.
  ASSERT_TRUE(viewer->Send(Joined({RequestOf(kUpdateData), RequestOf(kUpdateData), RequestOf(kUpdateData)})));
  EXPECT_EQ(TypeOf(viewer->Next()), kUpdateData);
  EXPECT_EQ(TypeOf(viewer->Next()), kUpdateData);
  // Replies keep their order, so a third UpdateData would come before this one.
  ASSERT_TRUE(viewer->Send(RequestOf(kSessionInfo)));
  EXPECT_EQ(TypeOf(viewer->Next()), kSessionInfo);
}

TEST_P(ServerSuite, RequestTooSoonAfterTheLastIsStillAnswered) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  // Well inside the 100 ms interval of UpdateData (and the 500 ms of
  // SessionInfo): held back by pacing, each is answered at the end of its group.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(viewer->Send(RequestOf(kUpdateData)));
    EXPECT_EQ(TypeOf(viewer->Next()), kUpdateData) << "request " << i;
    ASSERT_TRUE(viewer->Send(RequestOf(kSessionInfo)));
    EXPECT_EQ(TypeOf(viewer->Next()), kSessionInfo) << "request " << i;
  }
}

}  // namespace circuitcast::testing
