/*
 * Tests the results client through a real main frame that talks over loopback to a scripted
 * server: handshake outcomes, connecting and losing the connection, change masks that prompt new
 * requests, the race context, and the checks applied to stored replies. Each ResultsClientTest
 * starts connected, with the client's handshake request already taken. Handshake, Deliver and Sent
 * then drive the exchange. Deliver waits on a marker reply's log line, and Sent waits until every
 * byte the client wrote has reached the server, so assertions never race the socket. The
 * ConnectOutcome cases drive a bare client through RecordingListener instead of a frame.
 */
#include "ResultsClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include <wx/statusbr.h>

#include "FakeTick.h"
#include "MessageBuilder.h"
#include "RaceContext.h"
#include "MainFrame.h"
#include "ScriptedServer.h"
#include "StalledListener.h"
#include "TimingHistory.h"
#include "ViewerTestSupport.h"
#include "ResultsRelay.h"

namespace circuitcast {
namespace {

using testing::Cars;
using testing::HandshakeReply;
using testing::LogHas;
using testing::Message;
using testing::PumpUntil;
using testing::Session;
using testing::SessionInfoReply;
using testing::Status;
using testing::UpdateDataReply;
using testing::VehicleInfoReply;

// No reply sets the clock to this value, so if the clock still reads it after a reply, the frame
// was not told about that reply.
constexpr double kSentinelClock = -12345.0;
// A reply of a type the client does not know: it is logged once handled, so it
// marks the point up to which everything sent before it has been handled.
const std::vector<std::uint8_t> kMarker = Message(9, 0, {});
const char kMarkerLine[] = "CLIENT: Received unknown event!";

// Counts exact matches rather than testing for presence. Deliver uses the count to tell a new
// marker from an earlier one, and tests use it to count how many unknown-type replies were logged.
int CountLog(const std::string& line) {
  const auto lines = testing::LogLines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A frame connected to a scripted server, its handshake request received.
class ResultsClientTest : public ::testing::Test {
 protected:
  // The client exists as soon as ConnectToServer returns, but the connection is reported from the
  // event loop, so SetUp pumps until the handshake request arrives. Clearing the requests
  // afterwards means every later Sent() lists only what came after the handshake request.
  void SetUp() override {
    frame = testing::MakeFrame();
    frame->ConnectToServer(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(server.Port())));
    ASSERT_NE(frame->Client(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() >= 1; }));
    ASSERT_NE(frame->History(), nullptr);  // started once the connection is made
    ASSERT_EQ(server.RequestTypes(), std::vector<std::uint8_t>{kHandshakeInfo});
    server.ClearRequests();
  }

  void TearDown() override { testing::DestroyFrame(frame); }

  // Version 1 with code 0 is the reply that the HandshakeOutcome cases show as accepted. The null
  // check inside the lambda keeps the pump from dereferencing a client the frame has dropped.
  void Handshake() {
    ASSERT_TRUE(server.Send(HandshakeReply(1, 0)));
    ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));
  }

  // Sends `bytes` and returns once the client has handled them.
  void Deliver(const std::vector<std::uint8_t>& bytes) {
    // The count is taken before sending, so a marker logged by an earlier Deliver cannot end this
    // wait.
    const int before = CountLog(kMarkerLine);
    std::vector<std::uint8_t> all = bytes;
    // The marker goes in the same write after the payload. Because replies are handled in arrival
    // order, its log line means everything sent before it has been handled.
    all.insert(all.end(), kMarker.begin(), kMarker.end());
    ASSERT_TRUE(server.Send(all));
    // An ASSERT here only returns from this void helper, so callers that must stop wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(PumpUntil([&] { return CountLog(kMarkerLine) > before; }));
  }

  // The requests the client sent, once `count` of them have arrived.
  // The requests the client has sent since the last ClearRequests, once the
  // server has received every byte the client wrote.
  std::vector<std::uint8_t> Sent() {
    // EXPECT is used because a fatal assertion cannot be used in a function that returns a value.
    // When the byte counts match, no request is still in flight, so the list is complete.
    EXPECT_TRUE(PumpUntil([&] { return frame->Client() && server.BytesReceived() == frame->Client()->BytesWritten(); }));
    return server.RequestTypes();
  }

  // Wrapped in Deliver, so the sample is stored by the time this returns.
  void StoreUpdate(float time, std::uint8_t count) { Deliver(UpdateDataReply(Status(time, count), Cars(count))); }

  // A named session with `count` cars stored, as after the first second of
  // data; the Trackstrip request the new name causes is taken and forgotten.
  void StartSession(std::uint8_t count) {
    Deliver(SessionInfoReply(Session("Monza")));
    StoreUpdate(1.0f, count);
    // Checking the full list also proves that the session info and the first update caused no
    // request other than the Trackstrip one.
    ASSERT_EQ(Sent(), std::vector<std::uint8_t>{kTrackstrip});
    server.ClearRequests();
  }

  // Members are constructed in declaration order and destroyed in reverse, after TearDown has
  // destroyed the frame, so the server and the work directory outlive the frame's connection.
  testing::TempWorkDir dir;
  testing::MessageBoxRecorder boxes;
  testing::ScriptedServer server;
  testing::TestFrame* frame = nullptr;
};

// ----------------------------------------------------------------------------
// handshake
// ----------------------------------------------------------------------------

struct HandshakeCase {
  const char* name;
  std::vector<std::uint8_t> reply;
  // The text keeps its trailing newline because the error box shows it whole; the log line drops
  // it.
  const char* text;  // logged (and shown on failure), with its line end
  bool accepted;
};

// Combines the connected fixture with one HandshakeCase per instantiation.
class HandshakeOutcome : public ResultsClientTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeOutcome, LogsShowsAndEndsOrKeepsTheConnection) {
  const HandshakeCase& p = GetParam();
  // A TCP connection already exists here (SetUp saw the request), yet the status still reads
  // "Connecting..." until the handshake is answered.
  EXPECT_EQ(testing::StatusAfterTick(frame), "Connecting...");
  ASSERT_TRUE(server.Send(p.reply));
  // Builds the expected log line from the text minus its last character: "Handshake complete.\n"
  // becomes "CLIENT: Handshake complete.".
  const std::string line = std::string("CLIENT: ") + std::string(p.text, std::strlen(p.text) - 1);
  ASSERT_TRUE(PumpUntil([&] { return LogHas(line); }));
  if (p.accepted) {
    ASSERT_NE(frame->Client(), nullptr);
    EXPECT_TRUE(frame->Client()->HandshakeDone());
    EXPECT_EQ(testing::StatusAfterTick(frame), "Connected");
    EXPECT_TRUE(boxes.boxes.empty());
    return;
  }
  // On refusal the client and its history are dropped, exactly one box titled "ERROR" shows the
  // full text, and completion is never logged.
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr; }));
  EXPECT_EQ(frame->History(), nullptr);
  EXPECT_EQ(testing::StatusAfterTick(frame), "Disconnected");
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].first, p.text);
  EXPECT_EQ(boxes.boxes[0].second, "ERROR");
  EXPECT_FALSE(LogHas("CLIENT: Handshake complete."));
}

// These texts are shared by several cases: version 2 and code 1 both give kIncompatible, codes 3
// and 200 both give kUnknown.
const char kIncompatible[] = "ERROR: Server is an incompatible version !\n";
const char kUnknown[] = "ERROR: Received unknown connection error !\n";
const char kDataError[] = "ERROR: Data error during handshake !\n";

// The name lambda turns each case's name into the test name. The last three cases build the
// message directly with bodies of 0, 2 and 5 bytes, and each of them is expected to be a data
// error.
INSTANTIATE_TEST_SUITE_P(
    ResultsClient, HandshakeOutcome,
    ::testing::Values(
        HandshakeCase{"accepted", HandshakeReply(1, 0), "Handshake complete.\n", true},
        HandshakeCase{"serverFull", HandshakeReply(1, 4),
                      "ERROR: The maximum number of connections has been reached by the server !\n", false},
        HandshakeCase{"version2", HandshakeReply(2, 0), kIncompatible, false},
        HandshakeCase{"incompatible", HandshakeReply(1, 1), kIncompatible, false},
        HandshakeCase{"permission", HandshakeReply(1, 2), "ERROR: Permission denied !\n", false},
        HandshakeCase{"code3", HandshakeReply(1, 3), kUnknown, false},
        HandshakeCase{"code200", HandshakeReply(1, 200), kUnknown, false},
        HandshakeCase{"headerOnly", Message(kHandshakeInfo, 0, {}), kDataError, false},
        HandshakeCase{"shortBody", Message(kHandshakeInfo, 0, {1, 0}), kDataError, false},
        HandshakeCase{"longBody", Message(kHandshakeInfo, 0, {1, 0, 0, 0, 0}), kDataError, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The update that follows the refused handshake in the same write carries the session change bit.
// If it were acted on, the client would send requests, so an empty request list shows it was
// ignored. PumpPending lets queued events run before that check.
TEST_F(ResultsClientTest, FailedHandshakeIgnoresWhatFollowsIt) {
  std::vector<std::uint8_t> bytes = HandshakeReply(1, 4);
  const auto update = UpdateDataReply(Status(5.0f, 2), Cars(2), ChangeBits::kSession);
  bytes.insert(bytes.end(), update.begin(), update.end());
  ASSERT_TRUE(server.Send(bytes));
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr; }));
  testing::PumpPending();
  EXPECT_TRUE(server.RequestTypes().empty());
}

// ----------------------------------------------------------------------------
// connection
// ----------------------------------------------------------------------------

// A listener that records what the client reports, for the client alone.
class RecordingListener : public ResultsClient::Listener {
 public:
  // With null history and strip, this listener gives the client nowhere to store replies; only the
  // connection reports are recorded.
  TimingHistory* ReplyHistory() override { return nullptr; }
  TrackStrip* ReplyStrip() override { return nullptr; }
  void OnConnected() override { ++connected; }
  void OnTimingDataReceived() override {}
  void OnFirstVehicles() override {}
  void OnChangesReceived(std::uint8_t) override {}
  void OnHandshakeAccepted() override {}
  void OnConnectionEnded(long, const wxString& error) override { ended.push_back(error); }

  int connected = 0;
  std::vector<wxString> ended;
};

// A port that was free a moment ago, with nothing listening on it now.
std::uint16_t ClosedPort() {
  // The port is read while the probe is listening; the probe is destroyed on return, which closes
  // that listener.
  testing::ScriptedServer probe;
  return probe.Port();
}

struct ConnectCase {
  const char* name;
  // kNoAddress uses a host that cannot be parsed, and kNeverAnswering uses a listener that accepts
  // nothing, so the connection attempt can only time out.
  enum Peer { kAccepting, kNothingListening, kNoAddress, kNeverAnswering } peer;
  bool made;
};

class ConnectOutcome : public ::testing::TestWithParam<ConnectCase> {
 protected:
  testing::TempWorkDir dir;
  RecordingListener listener;
};

// Whatever the outcome, Connect returns at once and the report comes from the
// event loop; a failure is logged and reported with the box's text, never shown.
TEST_P(ConnectOutcome, IsReportedToTheListenerFromTheEventLoop) {
  const ConnectCase& c = GetParam();
  testing::MessageBoxRecorder boxes;
  testing::ScriptedServer accepting;
  testing::StalledListener stalled;
  wxString host = "127.0.0.1";
  std::uint16_t port = accepting.Port();
  // A short limit for the peer that never answers; the others must not need it.
  auto timeout = ResultsClient::kConnectTimeout;
  switch (c.peer) {
    case ConnectCase::kAccepting: break;
    case ConnectCase::kNothingListening: port = ClosedPort(); break;
    // 256 exceeds the range of an address byte, so this dotted address is invalid.
    case ConnectCase::kNoAddress: host = "256.1.1.1"; break;
    case ConnectCase::kNeverAnswering:
      port = stalled.Port();
      timeout = std::chrono::milliseconds(200);
      break;
  }
  {
    // The inner scope destroys the client before the log is compared, which is why "Closing
    // socket" is the last expected line.
    ResultsClient client(listener);
    client.Connect(host, port, timeout);
    // Even the accepting peer has reported nothing yet and Connected() is false: every outcome
    // arrives only through the event loop.
    EXPECT_EQ(listener.connected, 0);
    EXPECT_TRUE(listener.ended.empty());
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(PumpUntil([&] { return listener.connected > 0 || !listener.ended.empty(); }));
    EXPECT_EQ(client.Connected(), c.made);
    if (c.made) {
      EXPECT_EQ(listener.connected, 1);
      EXPECT_TRUE(listener.ended.empty());
      ASSERT_TRUE(PumpUntil([&] { return accepting.RequestCount() >= 1; }));
      EXPECT_EQ(accepting.RequestTypes(), std::vector<std::uint8_t>{kHandshakeInfo});
    } else {
      EXPECT_EQ(listener.connected, 0);
      ASSERT_EQ(listener.ended.size(), 1u);
      // The listener receives the text a frame would show in its box, while this bare client shows
      // no box itself.
      EXPECT_EQ(listener.ended[0], "Failed to connect to the specified server");
    }
  }
  const std::vector<std::string> expected =
      c.made ? std::vector<std::string>{"CLIENT: Trying to connect (timeout = 10 sec) ...",
                                        "CLIENT: Data connection established. Attempting handshake ...",
                                        "CLIENT: Closing socket"}
             : std::vector<std::string>{"CLIENT: Trying to connect (timeout = 10 sec) ...",
                                        "CLIENT: Failed ! Unable to connect", "CLIENT: Closing socket"};
  // The whole log is compared, so any extra line also fails the test.
  EXPECT_EQ(testing::LogLines(), expected);
  EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(ResultsClient, ConnectOutcome,
                         ::testing::Values(ConnectCase{"accepted", ConnectCase::kAccepting, true},
                                           ConnectCase{"refused", ConnectCase::kNothingListening, false},
                                           ConnectCase{"noAddress", ConnectCase::kNoAddress, false},
                                           ConnectCase{"givenUpAfterTheLimit", ConnectCase::kNeverAnswering, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same refusal seen through the frame: one "ERROR" box, no history, the typed address kept,
// and the first status field cleared.
TEST(ResultsClientConnect, RefusedConnectShowsTheFramesBoxAndKeepsTheWindowDisconnected) {
  testing::TempWorkDir dir;
  testing::MessageBoxRecorder boxes;
  const std::uint16_t port = ClosedPort();
  testing::TestFrame* frame = testing::MakeFrame();
  frame->ConnectToServer(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(port)));
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr && !boxes.boxes.empty(); }));
  EXPECT_EQ(frame->History(), nullptr);
  EXPECT_EQ(frame->ServerAddress(), wxString::Format("127.0.0.1:%u", static_cast<unsigned>(port)));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].first, "Failed to connect to the specified server");
  EXPECT_EQ(boxes.boxes[0].second, "ERROR");
  EXPECT_EQ(testing::StatusAfterTick(frame), "Disconnected");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
  testing::DestroyFrame(frame);
}

// The stalled listener never completes the connect, so the frame stays in its connecting state
// long enough to check its menus, its event loop and a cancel.
TEST(ResultsClientConnect, ConnectUnderWayLeavesTheWindowLiveAndDisconnectCancelsIt) {
  testing::TempWorkDir dir;
  testing::MessageBoxRecorder boxes;
  testing::StalledListener stalled;
  testing::TestFrame* frame = testing::MakeFrame();
  const wxString address = wxString::Format("127.0.0.1:%u", static_cast<unsigned>(stalled.Port()));
  frame->ConnectToServer(address);
  ASSERT_NE(frame->Client(), nullptr);
  EXPECT_FALSE(frame->Client()->Connected());
  EXPECT_EQ(frame->History(), nullptr);  // nothing replaced before the connection is made
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Connecting to " + address + "...");
  EXPECT_EQ(testing::StatusAfterTick(frame), "Connecting...");
  // While connecting, the first field of UpdateUi's result is false for Connect and true for
  // Disconnect; after the disconnect it is true for Connect again.
  EXPECT_FALSE(testing::UpdateUi(frame, ID_CONNECT).first);
  EXPECT_TRUE(testing::UpdateUi(frame, ID_DISCONNECT).first);

  // The window goes on handling its events while the connect is under way.
  bool handled = false;
  // CallAfter queues the call on the event loop, so reaching it shows the pending connect does not
  // block the loop.
  frame->CallAfter([&] { handled = true; });
  ASSERT_TRUE(PumpUntil([&] { return handled; }));
  EXPECT_NE(frame->Client(), nullptr);

  testing::SendCommand(frame, ID_DISCONNECT);
  EXPECT_EQ(frame->Client(), nullptr);
  EXPECT_EQ(testing::StatusAfterTick(frame), "Disconnected");
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
  EXPECT_TRUE(testing::UpdateUi(frame, ID_CONNECT).first);
  testing::PumpPending();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_FALSE(LogHas("CLIENT: Failed ! Unable to connect"));
  EXPECT_TRUE(LogHas("CLIENT: Closing socket"));
  testing::DestroyFrame(frame);
}

// The history survives the lost connection and still holds the last update's two cars.
TEST_F(ResultsClientTest, ConnectionClosedAfterTheHandshakeIsNoticed) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  StoreUpdate(10.0f, 2);
  EXPECT_EQ(testing::StatusAfterTick(frame), "Connected");
  server.CloseConnection();
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr; }));
  // The last data stays on show after the server went away.
  ASSERT_NE(frame->History(), nullptr);
  EXPECT_EQ(frame->History()->sessionStatus.vehicleCount, 2);
  EXPECT_TRUE(LogHas("CLIENT: Connection to the server lost."));
  EXPECT_FALSE(LogHas("CLIENT: Error while reading server packet header."));  // a close is no read error
  EXPECT_EQ(testing::StatusAfterTick(frame), "Disconnected");
  EXPECT_TRUE(boxes.boxes.empty());  // nothing to confirm, nothing retried
  testing::PumpPending();
  // After pending events have run, the server still counts a single accepted connection, so losing
  // the connection led to no new attempt.
  EXPECT_EQ(server.Accepted(), 1);
}

TEST_F(ResultsClientTest, ConnectionClosedBeforeTheHandshakeIsNoticed) {
  server.CloseConnection();
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr; }));
  EXPECT_TRUE(LogHas("CLIENT: Connection to the server lost."));
  EXPECT_EQ(testing::StatusAfterTick(frame), "Disconnected");
}

// A disconnect command tagged with the replaced client's connection id must not drop the client
// that replaced it.
TEST_F(ResultsClientTest, DisconnectQueuedByAReplacedClientLeavesTheNewOneAlone) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  const long oldId = frame->Client()->ConnectionId();
  testing::ScriptedServer second;
  frame->ConnectToServer(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(second.Port())));
  ASSERT_NE(frame->Client(), nullptr);
  // The id rides in the event's extra long, which is how a queued disconnect is matched to its
  // connection.
  wxCommandEvent stale(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT);
  stale.SetExtraLong(oldId);
  frame->ProcessWindowEvent(stale);
  EXPECT_NE(frame->Client(), nullptr);
  testing::SendCommand(frame, ID_DISCONNECT);  // the user's own disconnect always applies
  EXPECT_EQ(frame->Client(), nullptr);
}

// ----------------------------------------------------------------------------
// change masks
// ----------------------------------------------------------------------------

struct MaskCase {
  const char* name;
  std::uint8_t mask;
  std::vector<std::uint8_t> requests;
};

class ChangeMaskRequests : public ResultsClientTest, public ::testing::WithParamInterface<MaskCase> {};

// Whatever the mask, the update is stored: its time becomes current, and the sample count is two
// (StartSession's update plus this one).
TEST_P(ChangeMaskRequests, AskAgainForWhatChangedAndStillStoreTheReply) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  ASSERT_NO_FATAL_FAILURE(StartSession(2));
  Deliver(UpdateDataReply(Status(42.0f, 2), Cars(2), GetParam().mask));
  EXPECT_EQ(Sent(), GetParam().requests);
  EXPECT_EQ(frame->History()->sessionStatus.currentTime, 42.0f);
  EXPECT_EQ(frame->History()->SampleCount(), 2);
}

// Bit 1 asks for SessionInfo and VehicleInfo, bit 2 for VehicleInfo. With both bits set
// VehicleInfo is requested twice, and bits 0x1C ask for nothing.
INSTANTIATE_TEST_SUITE_P(ResultsClient, ChangeMaskRequests,
                         ::testing::Values(MaskCase{"none", 0, {}},
                                           MaskCase{"session", 1, {kSessionInfo, kVehicleInfo}},
                                           MaskCase{"vehicles", 2, {kVehicleInfo}},
                                           MaskCase{"both", 3, {kSessionInfo, kVehicleInfo, kVehicleInfo}},
                                           MaskCase{"otherBits", 0x1C, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Type 8 is unknown too, so it logs the marker line itself; that is why the count is two after a
// single Deliver.
TEST_F(ResultsClientTest, ReplyOfUnknownTypeStillAppliesItsChangeMask) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  Deliver(Message(8, ChangeBits::kVehicles, {1, 2, 3}));
  EXPECT_EQ(CountLog(kMarkerLine), 2);
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kVehicleInfo});
}

TEST_F(ResultsClientTest, ChangeMaskIsStampedIntoTheRunningRelay) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  ASSERT_NO_FATAL_FAILURE(StartSession(2));
  // The fake tick starts at 5000; after Advance(250) the session change is stamped at 5250.
  testing::FakeTick tick(5000);
  std::uint16_t port = 0;
  {
    testing::ScriptedServer probe;  // a port that was free a moment ago
    port = probe.Port();
  }
  frame->ListenAsRelay(port, 25);
  ASSERT_NE(frame->Relay(), nullptr);
  ASSERT_TRUE(frame->Relay()->listening);
  tick.Advance(250);
  Deliver(UpdateDataReply(Status(42.0f, 2), Cars(2), ChangeBits::kSession));
  EXPECT_EQ(frame->Relay()->changeMarks.Get(0), 5251u);  // a mark is one tick ahead
  // Mark 1 is not touched by a session-only mask and stays at 5000, the tick before the advance.
  EXPECT_EQ(frame->Relay()->changeMarks.Get(1), 5000u);
  EXPECT_EQ(Sent(), (std::vector<std::uint8_t>{kSessionInfo, kVehicleInfo}));
  frame->StopRelayServer();
  EXPECT_EQ(frame->Relay(), nullptr);
}

// ----------------------------------------------------------------------------
// race context
// ----------------------------------------------------------------------------

std::vector<std::uint8_t> VehicleContextOf(std::int16_t lastPenalties) {
  // Three vehicles, two of class "GT3" and the last "LMP2". Only the last one's penalties vary, so
  // two contexts built by this function differ in that single field.
  RaceContext context;
  for (std::uint8_t i = 0; i < 3; ++i) {
    context.vehicles[i].slot = i;
    std::snprintf(context.vehicles[i].vehicleClass, sizeof context.vehicles[i].vehicleClass, "%s", i < 2 ? "GT3" : "LMP2");
  }
  context.vehicles[2].penalties = lastPenalties;
  MessageBuilder::Buffer out;
  // The return value is the number of bytes written; only that prefix of the buffer is the
  // message.
  const std::size_t n = MessageBuilder::VehicleContextReply(0, context.vehicles.data(), 3, out);
  return std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST_F(ResultsClientTest, RaceContextIsAskedWithTheFirstUpdateAndUnavailableWhileUnanswered) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  ASSERT_NO_FATAL_FAILURE(StartSession(3));
  frame->Client()->RequestUpdateData();
  // The first update request after stored data adds the vehicle context, session context and race
  // control requests.
  EXPECT_EQ(Sent(), (std::vector<std::uint8_t>{kUpdateData, kVehicleContext, kSessionContext, kRaceControl}));
  server.ClearRequests();
  // A server built before the race context ignores the requests: the viewer
  // goes on as before and shows the context as unavailable.
  StoreUpdate(2.0f, 3);
  frame->Client()->RequestUpdateData();
  // Once the server has left those requests unanswered through another stored update, only the
  // update itself is asked for again.
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kUpdateData});
  EXPECT_EQ(frame->Session().Context(), nullptr);
  EXPECT_EQ(frame->History()->sessionStatus.vehicleCount, 3);
}

TEST_F(ResultsClientTest, RaceContextIsKeptAndItsChangeReachesTheRelayOnceStored) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  ASSERT_NO_FATAL_FAILURE(StartSession(3));
  testing::FakeTick tick(5000);
  std::uint16_t port = 0;
  {
    testing::ScriptedServer probe;  // a port that was free a moment ago
    port = probe.Port();
  }
  frame->ListenAsRelay(port, 25);
  ASSERT_NE(frame->Relay(), nullptr);
  ASSERT_TRUE(frame->Relay()->listening);

  Deliver(VehicleContextOf(0));
  const RaceContext* context = frame->Session().Context();
  ASSERT_NE(context, nullptr);
  EXPECT_STREQ(context->vehicles[2].vehicleClass, "LMP2");
  EXPECT_EQ(context->session.valid, 0);  // not answered yet: nothing made up

  // The server marks a change: asked again, and the relay's viewers are told
  // only once the new context is stored, never before.
  tick.Advance(250);
  Deliver(UpdateDataReply(Status(2.0f, 3), Cars(3), ChangeBits::kVehicleContext));
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kVehicleContext});
  // Reads 5001 because the first context was stored at tick 5000, and the later mask at 5250 did
  // not stamp this slot.
  EXPECT_EQ(frame->Relay()->changeMarks.Get(5), 5001u);  // the first context's store, not the mask
  tick.Advance(250);
  Deliver(VehicleContextOf(1));
  EXPECT_EQ(frame->Session().Context()->vehicles[2].penalties, 1);
  // The changed context stored at 5500 stamps 5501.
  EXPECT_EQ(frame->Relay()->changeMarks.Get(5), 5501u);
  // The same context again changes nothing.
  tick.Advance(250);
  Deliver(VehicleContextOf(1));
  // An identical context stored at 5750 leaves the mark unchanged.
  EXPECT_EQ(frame->Relay()->changeMarks.Get(5), 5501u);
  frame->StopRelayServer();
}

// ----------------------------------------------------------------------------
// stored replies
// ----------------------------------------------------------------------------

TEST_F(ResultsClientTest, VehicleInfoBeforeAnyUpdateIsDroppedAndAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  // The sentinel shows whether the frame was notified: with no update stored yet, the reply is
  // dropped, asked for again, and the clock keeps the sentinel.
  frame->Clock().Set(kSentinelClock);
  Deliver(VehicleInfoReply(3));
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kVehicleInfo});
  EXPECT_TRUE(frame->History()->vehicleInfo.empty());
  EXPECT_EQ(frame->Clock().Seconds(), kSentinelClock);  // the frame was not told
}

struct VehicleInfoCase {
  const char* name;
  std::size_t records;
  bool stored;
};

class VehicleInfoAfterUpdate : public ResultsClientTest, public ::testing::WithParamInterface<VehicleInfoCase> {};

// After 44 cars are stored, vehicle info is accepted only if its record count does not exceed that
// 44. Whether it was stored is read from record 0's driver name, and the frame's clock is set in
// either case.
TEST_P(VehicleInfoAfterUpdate, StoresOnlyWhatTheUpdatesCountAllows) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  ASSERT_NO_FATAL_FAILURE(StartSession(44));
  StoreUpdate(100.0f, 44);
  frame->Clock().Set(kSentinelClock);
  Deliver(VehicleInfoReply(GetParam().records));
  EXPECT_EQ(frame->Clock().Seconds(), 97.0);  // told in both cases
  const bool stored = std::strcmp(frame->History()->vehicleInfo[0].driverName, "Driver 0") == 0;
  EXPECT_EQ(stored, GetParam().stored);
  if (GetParam().stored) {
    EXPECT_TRUE(Sent().empty());
  } else {
    EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kVehicleInfo});
  }
}

// "fewer" and "asMany" are stored, while "more" and "countAboveAByte" are refused and asked for
// again.
INSTANTIATE_TEST_SUITE_P(ResultsClient, VehicleInfoAfterUpdate,
                         ::testing::Values(VehicleInfoCase{"asMany", 44, true}, VehicleInfoCase{"fewer", 3, true},
                                           VehicleInfoCase{"more", 45, false},
                                           // 300 records: a count kept in a byte would wrap to 44.
                                           VehicleInfoCase{"countAboveAByte", 300, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 76-byte body is the wrong size: it is logged and refused, leaving the earlier track name and
// both samples untouched.
TEST_F(ResultsClientTest, SessionInfoOfWrongSizeIsNotStored) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  Deliver(SessionInfoReply(Session("Mugello")));
  StoreUpdate(10.0f, 2);
  StoreUpdate(11.0f, 2);
  ASSERT_EQ(frame->History()->SampleCount(), 2);
  std::vector<std::uint8_t> body(76, 'x');
  Deliver(Message(kSessionInfo, 0, body));
  EXPECT_TRUE(LogHas("CLIENT: Received SessionInfo event with wrong size!"));
  EXPECT_STREQ(frame->History()->sessionInfo.trackName, "Mugello");
  EXPECT_EQ(frame->History()->SampleCount(), 2);
}

// A new session info replaces the track, resets the samples to zero, renames the strip and asks
// for its Trackstrip.
TEST_F(ResultsClientTest, SessionInfoIsStoredAndStartsANewSeriesOfSamples) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  ASSERT_NO_FATAL_FAILURE(StartSession(2));
  StoreUpdate(11.0f, 2);
  ASSERT_EQ(frame->History()->SampleCount(), 2);
  Deliver(SessionInfoReply(Session("Imola", 4900.0f)));
  EXPECT_STREQ(frame->History()->sessionInfo.trackName, "Imola");
  EXPECT_EQ(frame->History()->sessionInfo.lapDistance, 4900.0f);
  EXPECT_EQ(frame->History()->SampleCount(), 0);
  EXPECT_EQ(frame->Strip().name, "Imola");
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kTrackstrip});
}

// Only an update that brings cars after none asks for attention; a later update with the same
// count does not ask again.
TEST_F(ResultsClientTest, FirstCarsAskForTheUsersAttentionOnce) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  StoreUpdate(1.0f, 0);
  EXPECT_EQ(frame->attentionRequests, 0);
  StoreUpdate(2.0f, 12);
  EXPECT_EQ(frame->attentionRequests, 1);
  StoreUpdate(3.0f, 12);
  EXPECT_EQ(frame->attentionRequests, 1);
  EXPECT_EQ(frame->History()->capacity, 12);
  EXPECT_EQ(frame->History()->vehicleUpdates[11].posX, 110.0f);
}

// Both bad replies log the wrong-size line, and the history keeps the first update's count, time
// and single sample.
TEST_F(ResultsClientTest, UpdateDataShorterThanItsCarsIsDropped) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  StoreUpdate(1.0f, 2);
  // The status block claims five cars but only two records follow.
  Deliver(UpdateDataReply(Status(2.0f, 5), Cars(2)));
  // Too short for even the status block.
  Deliver(Message(kUpdateData, 0, std::vector<std::uint8_t>(12, 0)));
  EXPECT_EQ(CountLog("CLIENT: Received UpdateData event with wrong size!"), 2);
  EXPECT_EQ(frame->History()->sessionStatus.vehicleCount, 2);
  EXPECT_EQ(frame->History()->sessionStatus.currentTime, 1.0f);
  EXPECT_EQ(frame->History()->SampleCount(), 1);
}

// The cuts fall at byte 3, inside the four-byte header, and at byte 100, inside the body. The
// buffered count grows to 3 and then 100, and returns to zero once the whole 168 bytes have been
// handled.
TEST_F(ResultsClientTest, ReplySplitOverThreeWritesIsGathered) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  const auto reply = UpdateDataReply(Status(7.0f, 3), Cars(3));
  ASSERT_EQ(reply.size(), 168u);
  const std::size_t cuts[] = {0, 3, 100, reply.size()};
  for (int part = 0; part < 3; ++part) {
    ASSERT_EQ(frame->History()->SampleCount(), 0);
    ASSERT_TRUE(server.Send({reply.begin() + static_cast<std::ptrdiff_t>(cuts[part]),
                             reply.begin() + static_cast<std::ptrdiff_t>(cuts[part + 1])}));
    if (part < 2) {
      ASSERT_TRUE(PumpUntil([&] { return frame->Client()->BufferedBytes() == cuts[part + 1]; }));
    }
  }
  ASSERT_TRUE(PumpUntil([&] { return frame->History()->SampleCount() == 1; }));
  EXPECT_EQ(frame->Client()->BufferedBytes(), 0u);
  EXPECT_EQ(frame->History()->vehicleUpdates[2].posX, 20.0f);
}

TEST_F(ResultsClientTest, SeveralRepliesInOneWriteAreAllHandled) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  std::vector<std::uint8_t> bytes = SessionInfoReply(Session("Spa"));
  for (float t : {1.0f, 2.0f, 3.0f}) {
    const auto update = UpdateDataReply(Status(t, 4), Cars(4));
    bytes.insert(bytes.end(), update.begin(), update.end());
  }
  Deliver(bytes);
  EXPECT_STREQ(frame->History()->sessionInfo.trackName, "Spa");
  EXPECT_EQ(frame->History()->SampleCount(), 3);
}

// The two leading bytes are a little-endian length that includes the four-byte header. So 0xA003
// is refused as too long, and a length of 2 cannot even hold the header. Framing goes on after
// each refusal, as the marker shows.
TEST_F(ResultsClientTest, LengthsOutsideTheLimitsAreRefusedAndReadingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  std::vector<std::uint8_t> bytes = {0x03, 0xA0, kUpdateData, 0};  // 40963: one too many
  const std::vector<std::uint8_t> tooShort = {2, 0, kUpdateData, 0};
  bytes.insert(bytes.end(), tooShort.begin(), tooShort.end());
  Deliver(bytes);
  EXPECT_TRUE(LogHas("CLIENT: Received event that is too long! Ignoring event."));
  EXPECT_TRUE(LogHas("CLIENT: Received event that is too short! Ignoring event."));
  // The longest length accepted: 40962 bytes of a type the client does not know.
  Deliver(Message(9, 0, std::vector<std::uint8_t>(kMaxMessageLength - 4, 0)));
  // Two markers plus the unknown message of exactly the maximum length, which is accepted.
  EXPECT_EQ(CountLog(kMarkerLine), 3);  // two markers and the long message
  EXPECT_EQ(frame->History()->SampleCount(), 0);
}

TEST_F(ResultsClientTest, TrackstripChunksFillTheStrip) {
  ASSERT_NO_FATAL_FAILURE(Handshake());
  TrackStrip source;
  source.SetSegmentCount(2);
  source.segments[0].Resize(10);
  source.segments[1].Resize(60);
  // Segment 0 has points (2i, i) and segment 1 has (-i, 100+i), so point 59 of segment 1 has z
  // 159.
  for (int k = 0; k < 2; ++k)
    for (std::size_t i = 0; i < source.segments[k].points.size(); ++i)
      source.segments[k].points[i] = {static_cast<float>(i) * (k ? -1.0f : 2.0f), static_cast<float>(k * 100 + i)};
  std::vector<std::vector<std::uint8_t>> chunks;
  MessageBuilder::Buffer buffer;
  MessageBuilder::TrackstripChunks(source, buffer, [&](const std::uint8_t* data, std::size_t size) {
    chunks.emplace_back(data, data + size);
    return true;
  });
  // The 70 points arrive as three chunks; the strip reports ready after the first chunk, and the
  // bounds match the source once all three are in.
  ASSERT_EQ(chunks.size(), 3u);
  Deliver(chunks[0]);
  EXPECT_TRUE(frame->Strip().IsReady());
  Deliver(chunks[1]);
  Deliver(chunks[2]);
  source.ComputeBounds();
  for (int b = 0; b < 4; ++b) EXPECT_EQ(frame->Strip().bounds[b], source.bounds[b]) << b;
  EXPECT_EQ(frame->Strip().segments[1].points[59].z, 159.0f);

  // A chunk for a segment the table does not list is refused whole.
  std::vector<std::uint8_t> bad = chunks[0];
  bad[4 + 1 + 5 * 2] = 5;  // segmentIndex
  Deliver(bad);
  EXPECT_TRUE(LogHas("CLIENT: Received Trackstrip event that does not fit the track strip! Ignoring event."));
  // The refused chunk leaves the segment table and all 70 points as they were.
  EXPECT_EQ(frame->Strip().segmentCount, 2);
  EXPECT_EQ(frame->Strip().TotalPoints(), 70u);
}

// Random replies of every data type must never write or read outside a buffer.
TEST_F(ResultsClientTest, RandomRepliesAreHandledSafely) {
  // The fixed seed makes every run replay the same bytes. Bytes go straight to ReceiveBytes,
  // bypassing the socket.
  ASSERT_NO_FATAL_FAILURE(Handshake());
  std::mt19937 random(777);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> type(1, 5);
  std::uniform_int_distribution<int> size(0, 700);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> body(static_cast<std::size_t>(size(random)));
    for (auto& b : body) b = static_cast<std::uint8_t>(byte(random));
    // On even rounds the first byte is kept below 8, so any count read from it stays small and the
    // reply gets past the first size checks.
    if (!body.empty() && round % 2 == 0) body[0] = static_cast<std::uint8_t>(byte(random) % 8);  // small counts
    const auto message = Message(static_cast<std::uint8_t>(type(random)), 0, body);
    frame->Client()->ReceiveBytes(message.data(), message.size());
  }
  // Raw bytes, framing included.
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> noise(static_cast<std::size_t>(size(random)));
    for (auto& b : noise) b = static_cast<std::uint8_t>(byte(random));
    // The third byte is the header's type byte; setting it to a data type makes the noise reach
    // the handlers.
    if (noise.size() > 2) noise[2] = static_cast<std::uint8_t>(type(random));
    frame->Client()->ReceiveBytes(noise.data(), noise.size());
  }
  ASSERT_NE(frame->Client(), nullptr);
  // The client survives all of it, and the stored vehicle count never exceeds the history's
  // capacity.
  EXPECT_LE(frame->History()->sessionStatus.vehicleCount, frame->History()->capacity);
}

}  // namespace
}  // namespace circuitcast
