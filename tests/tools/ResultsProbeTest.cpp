// The console client's end of the protocol against a scripted server on
// loopback: each kind of broken reply is reported as malformed (never stored,
// never read past), a change mask makes the next poll fetch again, and the JSON
// it prints is well formed with the server's names and numbers.
#include "ResultsProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MessageBuilder.h"
#include "MessageReader.h"
#include "ProbePrinter.h"
#include "RaceContext.h"
#include "RaceEvent.h"
#include "SendAll.h"

namespace circuitcast {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps only the first `length` bytes of a builder buffer, where `length` is what the builder call
// returned.
Bytes Built(std::size_t length, const MessageBuilder::Buffer& out) {
  return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

// A results server of three cars on a strip of one 120-point segment, whose
// reply to each request type a test may replace. Serves one connection.
class ScriptedServer {
 public:
  using Reply = std::function<Bytes()>;

  // Slot i gets place 3 - i, so slot 2 leads, and the best lap time is NaN to test how the printer
  // treats a value JSON cannot hold.
  ScriptedServer() {
    info_ = SessionInfoRecord{};
    std::strcpy(info_.trackName, "Mills");
    info_.sessionNumber = 7;
    status_ = SessionStatusRecord{};
    status_.valid = 1;
    status_.currentTime = 42.0f;
    status_.vehicleCount = 3;
    status_.bestLapTime = std::numeric_limits<float>::quiet_NaN();
    for (std::uint8_t i = 0; i < 3; ++i) {
      cars_[i] = VehicleUpdateRecord{};
      cars_[i].slot = i;
      cars_[i].place = static_cast<std::uint8_t>(3 - i);
      names_[i] = VehicleInfoRecord{};
      names_[i].slot = i;
      std::snprintf(names_[i].driverName, sizeof names_[i].driverName, "Driver %d", i);
    }
    // A Latin-1 name, as the simulator may hand it over, and bytes that only
    // look like UTF-8 (a surrogate's encoding).
    std::strcpy(names_[1].driverName, "J\xF6rg");
    std::strcpy(names_[2].driverName, "Ann\xED\xA0\x80");
    // The points are (i, -i) for i from 0 to 119, which gives the last point (119, -119) and the
    // bounds the JSON test checks.
    strip_.SetSegmentCount(1);
    strip_.segments[0].Resize(120);
    for (int i = 0; i < 120; ++i) strip_.segments[0].points[static_cast<std::size_t>(i)] = {float(i), float(-i)};

    // Each request type maps to a function that builds its reply when asked, so replies that
    // capture `this` read the members as they are at that moment.
    replies_[kHandshakeInfo] = [] {
      MessageBuilder::Buffer out;
      return Built(MessageBuilder::HandshakeReply(kHandshakeAccepted, out), out);
    };
    replies_[kSessionInfo] = [this] {
      MessageBuilder::Buffer out;
      return Built(MessageBuilder::SessionInfoReply(0, info_, out), out);
    };
    replies_[kVehicleInfo] = [this] {
      MessageBuilder::Buffer out;
      return Built(MessageBuilder::VehicleInfoReply(0, names_, 3, out), out);
    };
    replies_[kUpdateData] = [this] { return UpdateData(0); };
    // All chunks the builder emits go into one byte string; the callback returns true so that
    // every chunk gets built.
    replies_[kTrackstrip] = [this] {
      Bytes all;
      MessageBuilder::Buffer out;
      MessageBuilder::TrackstripChunks(strip_, out, [&](const std::uint8_t* m, std::size_t n) {
        all.insert(all.end(), m, m + n);
        return true;
      });
      return all;
    };

    // Binding to port 0 lets the system pick a free port, read back through LocalPort; the serving
    // thread starts last, after every reply is in place.
    std::uint32_t loopback = 0;
    net::ParseAddress("127.0.0.1", loopback);
    listener_ = net::CreateTcpSocket();
    EXPECT_TRUE(net::BindSocket(listener_, loopback, 0) && net::ListenSocket(listener_));
    port_ = static_cast<std::uint16_t>(net::LocalPort(listener_));
    thread_ = std::thread([this] { Serve(); });
  }

  // The stop flag is set and the listener shut down before join, so Serve gets a way out even if
  // no client connected; the listener is closed only after the thread is done with it.
  ~ScriptedServer() {
    stop_ = true;
    net::ShutdownSocket(listener_);
    thread_.join();
    net::CloseSocket(listener_);
  }

  std::uint16_t Port() const { return port_; }
  // The serving thread copies replies under the same mutex, so a test may replace one while a
  // connection is open.
  void Replace(MessageType type, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[type] = std::move(reply);
  }

  /// The UpdateData reply of the three cars, with `mask` in its header.
  Bytes UpdateData(std::uint8_t mask) const {
    MessageBuilder::Buffer out;
    return Built(MessageBuilder::UpdateDataReply(mask, status_, cars_, out), out);
  }

  /// Request types in the order they came.
  std::vector<std::uint8_t> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  // Serves a single accepted connection. Each complete message's type is logged, its reply is
  // copied under the lock and built outside it, then sent. The loop ends on stop, a closed peer,
  // or a failed send.
  void Serve() {
    std::uint32_t peer = 0;
    const net::SocketHandle s = net::AcceptSocket(listener_, peer);
    if (s == net::kInvalidSocket) return;
    MessageReader reader;
    while (!stop_) {
      // Bounded, so the destructor's stop is seen even with the client silent.
      if (net::WaitReadable(s, 100) <= 0) continue;
      std::uint8_t buffer[1024];
      const int got = net::ReceiveSome(s, buffer, sizeof buffer);
      // Zero or a negative count means the peer closed or the receive failed.
      if (got <= 0) break;
      reader.Append(buffer, static_cast<std::size_t>(got));
      MessageHeader header;
      const std::uint8_t* body;
      std::size_t length;
      while (reader.Next(header, body, length) == MessageReader::Result::kMessage) {
        Reply make;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(header.type);
          // Types beyond the table are still logged but get no reply.
          if (header.type < kAllMessageTypeCount) make = replies_[header.type];
        }
        // A type without a reply, such as the context types unless ServeContext set them, gets no
        // answer at all.
        if (!make) continue;
        const Bytes reply = make();
        if (!reply.empty() && !net::SendAll(s, reply.data(), reply.size())) break;
      }
    }
    net::CloseSocket(s);
  }

  SessionInfoRecord info_;
  SessionStatusRecord status_;
  VehicleUpdateRecord cars_[3];
  VehicleInfoRecord names_[3];
  TrackStrip strip_;
  Reply replies_[kAllMessageTypeCount];  // none for the context types: a server built before them
  net::SocketHandle listener_ = net::kInvalidSocket;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::uint8_t> requests_;
};

// A header and `body` as one message, whatever its length says.
Bytes Message(MessageType type, const Bytes& body) {
  Bytes m(kHeaderSize + body.size(), 0);
  const std::size_t length = m.size();
  m[0] = static_cast<std::uint8_t>(length);
  m[1] = static_cast<std::uint8_t>(length >> 8);
  m[2] = type;
  std::copy(body.begin(), body.end(), m.begin() + kHeaderSize);
  return m;
}

// ---------------------------------------------------------------------------
// broken replies
// ---------------------------------------------------------------------------

struct BrokenCase {
  const char* name;
  MessageType type;
  // Gets the server so a case can start from a real reply and spoil it.
  std::function<Bytes(const ScriptedServer&)> reply;
  const char* error;  // part of the probe's error text
};

class BrokenReplyTest : public ::testing::TestWithParam<BrokenCase> {};

// Each case uses a fresh server with one reply replaced; the lambda captures `c` and `server` by
// reference, and both outlive the probe.
TEST_P(BrokenReplyTest, IsReportedAsMalformed) {
  const BrokenCase& c = GetParam();
  ScriptedServer server;
  server.Replace(c.type, [&] { return c.reply(server); });
  ResultsProbe probe(5000);
  ASSERT_EQ(probe.Connect("127.0.0.1", server.Port()), ResultsProbe::Status::kOk) << probe.Error();
  EXPECT_EQ(probe.FetchAll(true), ResultsProbe::Status::kMalformed);
  EXPECT_NE(probe.Error().find(c.error), std::string::npos) << probe.Error();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BrokenReplyTest,
    ::testing::Values(
        BrokenCase{"UpdateDataShortOfItsLastCar", kUpdateData,
                   [](const ScriptedServer& s) {
                     // The last byte is dropped and the length rewritten, so the frame itself is
                     // whole but its body falls one byte short of the last car.
                     Bytes m = s.UpdateData(0);
                     m.pop_back();
                     m[0] = static_cast<std::uint8_t>(m.size());
                     m[1] = static_cast<std::uint8_t>(m.size() >> 8);
                     return m;
                   },
                   "UpdateData reply of 167 bytes"},
        BrokenCase{"UpdateDataWithoutItsStatus", kUpdateData,
                   [](const ScriptedServer&) { return Message(kUpdateData, Bytes(19, 0)); },
                   "UpdateData reply of 23 bytes"},
        BrokenCase{"SessionInfoOneByteShort", kSessionInfo,
                   [](const ScriptedServer&) { return Message(kSessionInfo, Bytes(79, 0)); },
                   "expected 84 bytes"},
        BrokenCase{"VehicleInfoOf256Records", kVehicleInfo,
                   [](const ScriptedServer&) { return Message(kVehicleInfo, Bytes(256 * 33, 0)); },
                   "more than 255 records"},
        BrokenCase{"ChunkForASegmentBeyondItsTable", kTrackstrip,
                   [](const ScriptedServer&) {
                     // The layout is a one-byte segment count, one 5-byte table entry, then a
                     // 9-byte chunk.
                     Bytes body(1 + 5 + 9, 0);
                     body[0] = 1;      // one segment in the table
                     body[1 + 5] = 1;  // the chunk names segment 1
                     return Message(kTrackstrip, body);
                   },
                   "chunk does not fit"},
        BrokenCase{"UnknownType", kUpdateData,
                   [](const ScriptedServer&) { return Message(static_cast<MessageType>(9), Bytes(4, 0)); },
                   "unknown message type"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// what a good server's replies make of the probe
// ---------------------------------------------------------------------------

TEST(ResultsProbeTest, ARefusedHandshakeSaysWhy) {
  // The refusal code must reach the caller as the server-full message text.
  ScriptedServer server;
  server.Replace(kHandshakeInfo, [] {
    MessageBuilder::Buffer out;
    return Built(MessageBuilder::HandshakeReply(kHandshakeServerFull, out), out);
  });
  ResultsProbe probe(5000);
  EXPECT_EQ(probe.Connect("127.0.0.1", server.Port()), ResultsProbe::Status::kHandshakeFailed);
  EXPECT_EQ(probe.Error(), "ERROR: The maximum number of connections has been reached by the server !");
}

TEST(ResultsProbeTest, AChangeMaskMakesTheNextPollFetchAgain) {
  ScriptedServer server;
  ResultsProbe probe(5000);
  ASSERT_EQ(probe.Connect("127.0.0.1", server.Port()), ResultsProbe::Status::kOk);
  // A first full fetch, so that the polls below start with nothing pending.
  ASSERT_EQ(probe.FetchAll(false), ResultsProbe::Status::kOk) << probe.Error();

  struct Step {
    std::uint8_t mask;                    // in the reply to this poll's UpdateData
    std::vector<std::uint8_t> requests;   // what this poll asked for
  };
  // The expected requests show that a session mark makes the next poll fetch session and vehicle
  // info, a vehicle mark only vehicle info, and each mark is acted on only once.
  const Step steps[] = {
      {ChangeBits::kSession, {kUpdateData}},
      {ChangeBits::kVehicles, {kSessionInfo, kVehicleInfo, kUpdateData}},
      {0, {kVehicleInfo, kUpdateData}},
      {0, {kUpdateData}},
  };
  for (const Step& step : steps) {
    // The mask is captured by value, and the reply is set before the log is cleared so that only
    // this poll's requests are compared.
    server.Replace(kUpdateData, [&server, mask = step.mask] { return server.UpdateData(mask); });
    server.ClearRequests();
    ASSERT_EQ(probe.Poll(false), ResultsProbe::Status::kOk) << probe.Error();
    EXPECT_EQ(server.Requests(), step.requests) << "poll after mask " << int(step.mask);
  }
}

TEST(ResultsProbeTest, JsonHoldsTheServersDataAsWellFormedText) {
  ScriptedServer server;
  ResultsProbe probe(5000);
  ASSERT_EQ(probe.Connect("127.0.0.1", server.Port()), ResultsProbe::Status::kOk);
  ASSERT_EQ(probe.FetchAll(true), ResultsProbe::Status::kOk) << probe.Error();

  std::ostringstream out;
  // The printer gets a server label and the probe; the text must be one line, as checked below.
  ProbePrinter::PrintJson(out, "127.0.0.1:1", probe, true);
  const std::string text = out.str();
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one object on one line";
  // ordered_json keeps the keys in printed order, which the key-order check relies on.
  const auto json = nlohmann::ordered_json::parse(text);  // throws on text that is not JSON

  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"server", "handshake", "session", "status", "vehicles", "context",
                                            "events", "trackStrip"}));
  // This server never answers the context types, so there is no context to print.
  EXPECT_TRUE(json["context"].is_null()) << "a server that never answers the context types";
  EXPECT_TRUE(json["vehicles"][0]["class"].is_null());
  EXPECT_EQ(json["session"]["trackName"], "Mills");
  // Only the session number 7 is set on the server, and the printer names it Race.
  EXPECT_EQ(json["session"]["sessionName"], "Race");
  EXPECT_EQ(json["status"]["currentTime"], 42.0);
  EXPECT_TRUE(json["status"]["bestLapTime"].is_null()) << "NaN is no JSON number";
  ASSERT_EQ(json["vehicles"].size(), 3u);
  // Names read as the viewer and the relays read them (WireText): the Latin-1
  // letter as UTF-8, and bytes that only look like UTF-8 as Latin-1 too.
  EXPECT_EQ(json["vehicles"][1]["driverName"], "J\xC3\xB6rg");
  // Each of the three bytes is taken as Latin-1: 0xED becomes C3 AD, 0xA0 becomes C2 A0, and 0x80
  // becomes C2 80.
  EXPECT_EQ(json["vehicles"][2]["driverName"], "Ann\xC3\xAD\xC2\xA0\xC2\x80");
  // Slot 2 was given place 3 - 2 = 1.
  EXPECT_EQ(json["vehicles"][2]["place"], 1);
  const auto& strip = json["trackStrip"];
  EXPECT_EQ(strip["complete"], true);
  EXPECT_EQ(strip["chunks"], 3);
  ASSERT_EQ(strip["segments"][0]["points"].size(), 120u);
  EXPECT_EQ(strip["segments"][0]["points"][119], (nlohmann::ordered_json{119.0, -119.0}));
  // The bounds are min x, min z, max x, max z over the points (i, -i), which gives 0, -119, 119,
  // 0.
  EXPECT_EQ(strip["bounds"], (nlohmann::ordered_json{0.0, -119.0, 119.0, 0.0}));
}

// ---------------------------------------------------------------------------
// race context
// ---------------------------------------------------------------------------

// The context of the scripted server's three cars: classes, a full-course
// yellow with a local yellow in sector 2, and one race-control line.
void ServeContext(ScriptedServer& server, std::uint8_t sessionMask = 0) {
  server.Replace(kVehicleContext, [] {
    VehicleContextRecord records[3]{};
    const char* classes[] = {"LMP2", "GT3", "LMP2"};
    for (std::uint8_t i = 0; i < 3; ++i) {
      records[i].slot = i;
      std::snprintf(records[i].vehicleClass, sizeof records[i].vehicleClass, "%s", classes[i]);
    }
    MessageBuilder::Buffer out;
    return Built(MessageBuilder::VehicleContextReply(0, records, 3, out), out);
  });
  server.Replace(kSessionContext, [sessionMask] {
    SessionContextRecord session{};
    session.valid = 1;
    session.gamePhase = GamePhase::kFullCourseYellow;
    session.yellowFlagState = YellowFlagState::kPitsClosed;
    // Index 1 is sector 2, printed as "-2-" in the table and as [false, true, false] in the JSON.
    session.sectorYellow[1] = 1;
    session.ambientTemperature = 18.0f;
    session.trackTemperature = 25.0f;
    MessageBuilder::Buffer out;
    return Built(MessageBuilder::SessionContextReply(sessionMask, session, out), out);
  });
  server.Replace(kRaceControl, [] {
    // One message, served starting from index 0.
    std::deque<RaceControlMessage> messages{{0, 40.0f, "Full-course yellow"}};
    std::uint32_t from = 0;
    MessageBuilder::Buffer out;
    return Built(MessageBuilder::RaceControlReply(0, messages, from, out), out);
  });
}

TEST(ResultsProbeContextTest, ClassesPhaseAndEventsArePrintedFromAServerThatAnswersThem) {
  ScriptedServer server;
  ServeContext(server);
  ResultsProbe probe(5000);
  ASSERT_EQ(probe.Connect("127.0.0.1", server.Port()), ResultsProbe::Status::kOk);
  ASSERT_EQ(probe.FetchAll(false), ResultsProbe::Status::kOk) << probe.Error();
  // A context exists only because this server answers the context requests.
  ASSERT_NE(probe.Context(), nullptr);
  EXPECT_EQ(probe.Context()->messages.size(), 1u);

  RaceEvent event;
  event.sequence = 4;
  // 3725 s is 3600 + 120 + 5, printed as 1:02:05.
  event.sessionTime = 3725.0f;
  event.kind = RaceEventKind::kOvertake;
  event.carClass = "GT3";
  event.cars = {"Driver 1", "Driver 2"};
  event.text = "Driver 1 passes Driver 2 for P1 in GT3";
  std::ostringstream table;
  ProbePrinter::PrintTable(table, "127.0.0.1:1", probe, {event});
  const std::string text = table.str();
  EXPECT_NE(text.find("Phase full-course-yellow  yellow pits-closed  sector yellows -2-"), std::string::npos) << text;
  EXPECT_NE(text.find("Class"), std::string::npos);
  EXPECT_NE(text.find("GT3"), std::string::npos);
  EXPECT_NE(text.find("Event 1:02:05  overtake [GT3]  Driver 1 passes Driver 2 for P1 in GT3"), std::string::npos)
      << text;

  std::ostringstream line;
  ProbePrinter::PrintJson(line, "127.0.0.1:1", probe, false, {event});
  const auto json = nlohmann::ordered_json::parse(line.str());
  EXPECT_EQ(json["context"]["phase"], "full-course-yellow");
  EXPECT_EQ(json["context"]["sectorYellows"], (nlohmann::ordered_json{false, true, false}));
  EXPECT_EQ(json["vehicles"][0]["class"], "LMP2");
  EXPECT_EQ(json["vehicles"][1]["class"], "GT3");
  ASSERT_EQ(json["events"].size(), 1u);
  EXPECT_EQ(json["events"][0]["kind"], "overtake");
  EXPECT_EQ(json["events"][0]["cars"][1], "Driver 2");
}

// The marked poll runs before the log is cleared, so only the next poll's requests are checked:
// the session context, then UpdateData.
TEST(ResultsProbeContextTest, AContextMarkMakesTheNextPollAskForThatPartOnly) {
  ScriptedServer server;
  ServeContext(server);
  ResultsProbe probe(5000);
  ASSERT_EQ(probe.Connect("127.0.0.1", server.Port()), ResultsProbe::Status::kOk);
  ASSERT_EQ(probe.FetchAll(false), ResultsProbe::Status::kOk) << probe.Error();
  server.Replace(kUpdateData, [&server] { return server.UpdateData(ChangeBits::kSessionContext); });
  ASSERT_EQ(probe.Poll(false), ResultsProbe::Status::kOk) << probe.Error();
  server.ClearRequests();
  server.Replace(kUpdateData, [&server] { return server.UpdateData(0); });
  ASSERT_EQ(probe.Poll(false), ResultsProbe::Status::kOk) << probe.Error();
  EXPECT_EQ(server.Requests(), (std::vector<std::uint8_t>{kSessionContext, kUpdateData}));
}

// A 31-byte body against a record the probe expects to be 32 bytes.
TEST(ResultsProbeContextTest, ABrokenContextReplyIsReportedAsMalformed) {
  ScriptedServer server;
  server.Replace(kSessionContext, [] { return Message(kSessionContext, Bytes(31, 0)); });
  ResultsProbe probe(5000);
  ASSERT_EQ(probe.Connect("127.0.0.1", server.Port()), ResultsProbe::Status::kOk);
  EXPECT_EQ(probe.FetchAll(false), ResultsProbe::Status::kMalformed);
  EXPECT_NE(probe.Error().find("expected 32 bytes"), std::string::npos) << probe.Error();
}

}  // namespace
}  // namespace circuitcast
