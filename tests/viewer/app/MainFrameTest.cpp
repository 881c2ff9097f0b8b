// The main frame's connection control, request cycle, display clock, view
// commands and destruction, against a scripted server.
#include "MainFrame.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstring>

#include "FrameFixture.h"
#include "RelayControlWindow.h"
#include "ResultsClient.h"
#include "ResultsRelay.h"
#include "ScriptedServer.h"
#include "StandingsList.h"
#include "StandingsWindow.h"
#include "TimingHistory.h"
#include "TrackMapCanvas.h"

namespace circuitcast::testing {
namespace {

// Fixture for tests that build the frame without dialling the scripted server.
class MainFrameTest : public FrameFixture {};

// A counter the test moves by hand: 1000 ticks a second.
std::int64_t g_reading = 0;
// Counter source given to DisplayCounter::SetSource: it copies g_reading into the out-parameter
// and always reports success, so the clock's counter moves only when a test assigns g_reading.
bool FakeReading(std::int64_t& reading) {
  reading = g_reading;
  return true;
}

// A message with no body that the client logs as "CLIENT: Received unknown event!"; Deliver sends
// it after the bytes under test so it can tell when those bytes have been handled.
const std::vector<std::uint8_t> kMarker = Message(9, 0, {});

// A frame connected to a scripted server; the handshake is answered by the test.
class ConnectedFrame : public FrameFixture {
 protected:
  // The counter is reset and the fake source installed before the frame is made, and the address
  // uses this fixture's own server port.
  void Connect(std::vector<std::string> arguments = {"Circuitcast"}) {
    g_reading = 0;
    DisplayCounter::SetSource(FakeReading, 1000);
    frame = MakeFrame(arguments);
    frame->ConnectToServer(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(server.Port())));
    // A client object exists as soon as the attempt starts, before any reply has come.
    ASSERT_NE(frame->Client(), nullptr);
    // The first request is cleared once it arrives, so later Sent() calls list only what follows
    // it.
    ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() >= 1; }));
    server.ClearRequests();
  }

  void Handshake() {
    // Waiting on HandshakeDone, with the client still present, means the frame treats the
    // connection as up by the time this returns.
    ASSERT_TRUE(server.Send(HandshakeReply(1, 0)));
    ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));
  }

  // Sends `bytes` and returns once the client has handled them.
  void Deliver(const std::vector<std::uint8_t>& bytes) {
    // Counts the unknown-event lines in the whole log, so the check works however many markers
    // earlier calls have already left there.
    auto count = [] {
      const auto lines = LogLines();
      return std::count(lines.begin(), lines.end(), "CLIENT: Received unknown event!");
    };
    // Taking the count before sending means the wait needs this call's new marker, which the
    // client reaches only after the bytes ahead of it on the same stream.
    const auto before = count();
    std::vector<std::uint8_t> all = bytes;
    all.insert(all.end(), kMarker.begin(), kMarker.end());
    ASSERT_TRUE(server.Send(all));
    ASSERT_TRUE(PumpUntil([&] { return count() > before; }));
  }

  // The requests the client has sent since the last ClearRequests, once the
  // server has received every byte the client wrote.
  std::vector<std::uint8_t> Sent() {
    // Matching the server's received byte count to the client's written count keeps a request that
    // is still on the wire from being missed; if they never match, the test fails but the types
    // received so far are still returned.
    EXPECT_TRUE(PumpUntil([&] { return frame->Client() && server.BytesReceived() == frame->Client()->BytesWritten(); }));
    return server.RequestTypes();
  }

  // Each ConnectedFrame test gets its own server, and Connect dials its port.
  ScriptedServer server;
};

// ----------------------------------------------------------------------------
// connecting and disconnecting
// ----------------------------------------------------------------------------

struct AddressCase {
  // Becomes the suffix of the test's name.
  const char* name;
  // The text passed to ConnectToServer.
  const char* typed;
  // What ServerAddress must report after the attempt.
  const char* kept;
};

class AddressNormalisation : public FrameFixture, public ::testing::WithParamInterface<AddressCase> {};

// 256.1.1.1 is no address at all, so each attempt fails without a network.
TEST_P(AddressNormalisation, KeepsHostAndThePortTried) {
  frame = MakeFrame();
  frame->ConnectToServer(GetParam().typed);
  EXPECT_EQ(frame->ServerAddress(), GetParam().kept);
  // Each failed attempt drops the client and shows exactly one message box, and no timing history
  // is left behind.
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr && !boxes.boxes.empty(); }));
  EXPECT_EQ(frame->History(), nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].first, "Failed to connect to the specified server");
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
}

// A missing port, one with letters in it, or one followed by another colon all give way to 34647,
// while the bracketed IPv6 form keeps its explicit port as typed.
INSTANTIATE_TEST_SUITE_P(MainFrame, AddressNormalisation,
                         ::testing::Values(AddressCase{"bareHost", "256.1.1.1", "256.1.1.1:34647"},
                                           AddressCase{"emptyPort", "256.1.1.1:", "256.1.1.1:34647"},
                                           AddressCase{"trailingLetters", "256.1.1.1:12ab", "256.1.1.1:34647"},
                                           AddressCase{"explicitPort", "256.1.1.1:4000", "256.1.1.1:4000"},
                                           AddressCase{"secondColon", "256.1.1.1:4000:9", "256.1.1.1:34647"},
                                           // Beyond 16 bits: no other port is tried in its place.
                                           AddressCase{"portTooLarge", "256.1.1.1:70000", "256.1.1.1:34647"},
                                           AddressCase{"ipv6InBrackets", "[::ffff:256.1.1.1]:4000",
                                                       "[::ffff:256.1.1.1]:4000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty address is ignored rather than treated as a disconnect: the client pointer stays the
// same object.
TEST_F(ConnectedFrame, EmptyAddressLeavesTheConnectionAlone) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ResultsClient* before = frame->Client();
  frame->ConnectToServer("");
  EXPECT_EQ(frame->Client(), before);
}

// UpdateUi gives back whether the command is enabled as its first element; connect stays off until
// a disconnect, and refresh is on only between the handshake and the disconnect.
TEST_F(ConnectedFrame, ConnectionCommandsFollowTheConnectionState) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // connecting: no new connection, no refresh; giving up is allowed
  EXPECT_FALSE(UpdateUi(frame, ID_CONNECT).first);
  EXPECT_TRUE(UpdateUi(frame, ID_DISCONNECT).first);
  EXPECT_FALSE(UpdateUi(frame, ID_REFRESH).first);
  ASSERT_NO_FATAL_FAILURE(Handshake());
  EXPECT_FALSE(UpdateUi(frame, ID_CONNECT).first);
  EXPECT_TRUE(UpdateUi(frame, ID_DISCONNECT).first);
  EXPECT_TRUE(UpdateUi(frame, ID_REFRESH).first);
  SendCommand(frame, ID_DISCONNECT);
  EXPECT_TRUE(UpdateUi(frame, ID_CONNECT).first);
  EXPECT_FALSE(UpdateUi(frame, ID_DISCONNECT).first);
  EXPECT_FALSE(UpdateUi(frame, ID_REFRESH).first);
}

// Giving up during the handshake drops the client inside the command handler itself, and the next
// tick shows "Disconnected".
TEST_F(ConnectedFrame, DisconnectDuringTheHandshakeGivesUp) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_EQ(StatusAfterTick(frame), "Connecting...");
  SendCommand(frame, ID_DISCONNECT);
  EXPECT_EQ(frame->Client(), nullptr);
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
}

// Disconnect resets the track map's highlighted car to -1 along with dropping the client and
// history; the wait shows the single accepted connection was closed from the client's end.
TEST_F(ConnectedFrame, DisconnectForgetsTheHighlightedCar) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(Handshake());
  frame->TrackMap()->SetHighlightedCar(4);
  SendCommand(frame, ID_DISCONNECT);
  EXPECT_EQ(frame->TrackMap()->GetHighlightedCar(), -1);
  EXPECT_EQ(frame->Client(), nullptr);
  EXPECT_EQ(frame->History(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return server.Accepted() == 1 && LogHas("CLIENT: Closing socket"); }));
}

// ----------------------------------------------------------------------------
// request cycle
// ----------------------------------------------------------------------------

TEST_F(ConnectedFrame, DataTimerAsksForEverythingUntilTheSnapshotIsValid) {
  // After the handshake the first tick sends six requests; afterwards each tick sends update data,
  // plus the outline until the strip is ready.
  ASSERT_NO_FATAL_FAILURE(Connect());
  FireTimer(frame, ID_DATA_TIMER);  // before the handshake: nothing
  ASSERT_NO_FATAL_FAILURE(Handshake());
  FireTimer(frame, ID_DATA_TIMER);
  // The first update after the handshake brings the race-context requests.
  EXPECT_EQ(Sent(), (std::vector<std::uint8_t>{kSessionInfo, kVehicleInfo, kUpdateData, kVehicleContext,
                                               kSessionContext, kRaceControl}));
  server.ClearRequests();

  // Session info naming a track followed by a valid update makes the client ask for the outline on
  // its own, without any timer tick.
  Deliver(SessionInfoReply(Session("Monza")));
  Deliver(UpdateDataReply(Status(50.0f, 3), Cars(3)));
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kTrackstrip});
  server.ClearRequests();
  // The outline has not come (the server had none built yet): asked again.
  FireTimer(frame, ID_DATA_TIMER);
  EXPECT_EQ(Sent(), (std::vector<std::uint8_t>{kUpdateData, kTrackstrip}));
  server.ClearRequests();
  // Once the strip reports ready, a tick asks for update data alone.
  frame->Strip().SetReady(true);
  FireTimer(frame, ID_DATA_TIMER);
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kUpdateData});
  server.ClearRequests();

  // Refresh asks for session, vehicle and update data, but for none of the context requests the
  // first tick after the handshake sent.
  SendCommand(frame, ID_REFRESH);
  EXPECT_EQ(Sent(), (std::vector<std::uint8_t>{kSessionInfo, kVehicleInfo, kUpdateData}));
}

TEST_F(ConnectedFrame, TrackstripIsAskedForOnlyWhenTheTrackNameChanges) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(Handshake());
  Deliver(SessionInfoReply(Session("Monza")));
  Deliver(UpdateDataReply(Status(1.0f, 2), Cars(2)));
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kTrackstrip});
  frame->Strip().SetReady(true);
  server.ClearRequests();

  // The same track name again leaves the ready strip alone and asks for nothing.
  Deliver(SessionInfoReply(Session("Monza")));
  Deliver(UpdateDataReply(Status(2.0f, 2), Cars(2)));
  EXPECT_TRUE(frame->Strip().IsReady());
  EXPECT_TRUE(Sent().empty());

  // A new name clears readiness, stores the name and asks for the outline at once, before any
  // update arrives.
  Deliver(SessionInfoReply(Session("Spa")));
  EXPECT_FALSE(frame->Strip().IsReady());
  EXPECT_EQ(frame->Strip().name, "Spa");
  EXPECT_EQ(Sent(), std::vector<std::uint8_t>{kTrackstrip});
}

// ----------------------------------------------------------------------------
// display clock
// ----------------------------------------------------------------------------

TEST_F(ConnectedFrame, ClockRunsThreeSecondsBehindAndAdvancesWithTheCounter) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(Handshake());
  std::vector<VehicleUpdateRecord> cars = Cars(1);
  cars[0].posX = 0.0f;
  Deliver(UpdateDataReply(Status(96.0f, 1), cars));
  cars[0].posX = 100.0f;
  g_reading = 5000;  // 5 s on the counter
  Deliver(UpdateDataReply(Status(98.0f, 1), cars));
  // The second arrival, 98 s of server time with the counter at 5000, sets the clock to 98 - 3 =
  // 95 s and makes 5000 the base the animation measures from.
  EXPECT_DOUBLE_EQ(frame->Clock().Seconds(), 95.0);
  EXPECT_EQ(frame->Clock().CounterBase(), 5000);

  // 2.5 s of real time later the clock shows 97.5 s: 3/4 of the way.
  g_reading = 7500;
  // At 7500 the counter is 2500 ticks, or 2.5 s, past the base, so the clock reads 95 + 2.5 = 97.5
  // s; the car, at x 0 for 96 s and x 100 for 98 s, is placed at 100 * (97.5 - 96) / 2 = 75.
  FireTimer(frame, ID_ANIMATION_TIMER);
  EXPECT_DOUBLE_EQ(frame->Clock().Seconds(), 97.5);
  EXPECT_FLOAT_EQ(frame->History()->vehicleUpdates[0].posX, 75.0f);
  // The place table points at the same record that was just moved, not at a separate copy of it.
  EXPECT_EQ(frame->History()->PlaceTable()[0], &frame->History()->vehicleUpdates[0]);

  // The next arrival sets it back.
  Deliver(UpdateDataReply(Status(99.0f, 1), cars));
  // 99 - 3 = 96 s: each arrival resets the clock to three seconds behind the newest server time,
  // discarding the advance made in between.
  EXPECT_DOUBLE_EQ(frame->Clock().Seconds(), 96.0);
}

TEST_F(ConnectedFrame, ArrivalWhileTheSnapshotIsNotValidLeavesTheClock) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_NO_FATAL_FAILURE(Handshake());
  frame->Clock().Set(12.0);
  // A Status built with a trailing 0 is the not-valid case this test names; the clock keeps its
  // hand-set value and the history is not left busy.
  Deliver(UpdateDataReply(Status(500.0f, 2, 0), Cars(2)));
  EXPECT_EQ(frame->Clock().Seconds(), 12.0);
  EXPECT_TRUE(Sent().empty());  // no track name taken either
  EXPECT_FALSE(frame->History()->IsBusy());
}

TEST_F(ConnectedFrame, AnimationWaitsForTheHandshake) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // With the counter at 9000 but no handshake yet, the animation tick leaves both the clock and
  // its base at zero.
  g_reading = 9000;
  FireTimer(frame, ID_ANIMATION_TIMER);
  EXPECT_EQ(frame->Clock().Seconds(), 0.0);
  EXPECT_EQ(frame->Clock().CounterBase(), 0);
}

// ----------------------------------------------------------------------------
// relay
// ----------------------------------------------------------------------------

std::uint16_t FreePort() {
  // The probe releases its port when it is destroyed on return, so the relay can bind it unless
  // something else takes it first.
  ScriptedServer probe;
  return probe.Port();
}

TEST_F(ConnectedFrame, RelaySurvivesADisconnectionAndShowsItsClients) {
  // With "-relay" among the arguments the frame has a relay control window.
  ASSERT_NO_FATAL_FAILURE(Connect({"Circuitcast", "-relay"}));
  ASSERT_NE(frame->RelayControl(), nullptr);
  frame->RelayControl()->SetPort(FreePort());
  frame->RelayControl()->SetMaxConnections(9);
  // StartRelayServer takes the connection limit from the control window, as RelayMaxConnections
  // returning 9 shows.
  frame->StartRelayServer();
  ASSERT_NE(frame->Relay(), nullptr);
  EXPECT_EQ(frame->RelayMaxConnections(), 9);
  EXPECT_EQ(StatusAfterTick(frame), "Connecting...");
  ASSERT_NO_FATAL_FAILURE(Handshake());
  // Once connected with a relay running, the connection field shows the relay's client count and
  // its limit.
  EXPECT_EQ(StatusAfterTick(frame), "0 Clients (Max 9)");
  SendCommand(frame, ID_DISCONNECT);
  // The relay outlives the disconnect; only StopRelayServer removes it.
  EXPECT_NE(frame->Relay(), nullptr);
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
  frame->StartRelayServer();  // already running: nothing changes
  frame->StopRelayServer();
  EXPECT_EQ(frame->Relay(), nullptr);
  // Neither the repeated start nor the stop put up a message box.
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainFrameTest, RelayOnABusyPortIsReported) {
  // This server holds the port for the whole test, so the relay's bind on it fails.
  ScriptedServer busy;
  frame = MakeFrame({"Circuitcast", "-relay"});
  frame->RelayControl()->SetPort(busy.Port());
  frame->StartRelayServer();
  EXPECT_EQ(frame->Relay(), nullptr);
  EXPECT_EQ(frame->RelayPort(), busy.Port());  // kept, and saved at exit
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].first,
            wxString::Format("ERROR: Failed to start server on port %d. Is the port busy?", busy.Port()));
  // The second element is the box's caption.
  EXPECT_EQ(boxes.boxes[0].second, "ERROR");
}

TEST_F(ConnectedFrame, ClosingReleasesTheRelayBeforeTheClient) {
  ASSERT_NO_FATAL_FAILURE(Connect({"Circuitcast", "-relay"}));
  frame->RelayControl()->SetPort(FreePort());
  frame->StartRelayServer();
  ASSERT_NE(frame->Relay(), nullptr);
  // The weak reference goes null once the frame window is destroyed.
  const wxWeakRef<wxWindow> alive(frame);
  CloseFrame();
  const auto lines = LogLines();
  const auto relay = std::find(lines.begin(), lines.end(), "CLIENT: Closing relay server");
  const auto client = std::find(lines.begin(), lines.end(), "CLIENT: Closing socket");
  ASSERT_NE(relay, lines.end());
  ASSERT_NE(client, lines.end());
  // The relay must be closed before the client socket, judged by the order of their lines in the
  // log.
  EXPECT_LT(relay - lines.begin(), client - lines.begin());
  EXPECT_FALSE(alive);
}

// ----------------------------------------------------------------------------
// view commands and the About box
// ----------------------------------------------------------------------------

TEST_F(MainFrameTest, StandingsPaneHidesAndComesBack) {
  frame = MakeFrame();
  // UpdateUi gives (enabled, checked); the standings item starts enabled and ticked.
  EXPECT_EQ(UpdateUi(frame, ID_VIEW_STANDINGS), std::make_pair(true, true));
  wxCommandEvent uncheck(wxEVT_COMMAND_MENU_SELECTED, ID_VIEW_STANDINGS);
  // SetInt carries the item's new check state: 0 hides the pane and 1 shows it.
  uncheck.SetInt(0);
  frame->ProcessWindowEvent(uncheck);
  EXPECT_FALSE(frame->DockManager().GetPane("Standings").IsShown());
  EXPECT_EQ(UpdateUi(frame, ID_VIEW_STANDINGS), std::make_pair(true, false));
  wxCommandEvent check(wxEVT_COMMAND_MENU_SELECTED, ID_VIEW_STANDINGS);
  check.SetInt(1);
  frame->ProcessWindowEvent(check);
  EXPECT_TRUE(frame->DockManager().GetPane("Standings").IsShown());
  // Shown again, the pane docks on the left.
  EXPECT_EQ(frame->DockManager().GetPane("Standings").dock_direction, wxAUI_DOCK_LEFT);
}

// Every column a race needs, the class column of a server with classes too,
// lies inside the list's visible area at the size a first run opens at, with
// no horizontal scrolling.
TEST_F(MainFrameTest, StandingsShowEveryColumnAtTheFirstRunSize) {
  frame = MakeFrame();
  frame->Show();
  ASSERT_TRUE(PumpUntil([&] { return frame->IsShownOnScreen() && frame->Standings()->IsShownOnScreen(); }));
  // A full race field, so the list scrolls vertically, with usual names.
  StandingsModel race;
  race.mode = StandingsModel::Mode::kRace;
  // Forty rows with long and short names, lapped and timed gaps and two classes give each column
  // its widest usual text, and enough rows to need a vertical scrollbar.
  for (int place = 1; place <= 40; ++place) {
    StandingsModel::Row row;
    row.place = place;
    row.slot = static_cast<std::uint8_t>(place);
    row.name = place % 2 ? "Maximilian Oberhauser" : "Ann Lee";
    row.gap = place % 2 ? "-12 Laps" : "+1:02.345";
    row.interval = "+12.345";
    for (StandingsModel::TimeCell* cell : {&row.best, &row.last, &row.sector1, &row.sector2, &row.sector3})
      cell->text = "1:23.456";
    row.pitStops = "3";
    row.stintLaps = "27";
    row.carClass = place % 2 ? "LMP2" : "GT3";
    race.rows.push_back(row);
  }
  race.classesKnown = true;
  race.classes = {"GT3", "LMP2"};
  frame->Standings()->ShowStandings(race);
  // Lets the list handle the new rows before its widths are read.
  PumpPending();
  const StandingsList& list = frame->Standings()->List();
  const int visible = list.GetClientSize().x;
  std::string widths;
  int right = 0;
  // right ends as the sum of all column widths, for example 60, 200 and 80 px give 340, which must
  // not exceed the client width; widths keeps each width for the failure message.
  for (int column = 0; column < list.GetColumnCount(); ++column) {
    right += list.GetColumnWidth(column);
    widths += " " + std::to_string(list.GetColumnWidth(column));
  }
  EXPECT_EQ(list.GetColumnCount(), static_cast<int>(StandingsModel::kColumnCount));
  // The class column has a positive width because classesKnown is set with two classes.
  EXPECT_GT(list.GetColumnWidth(static_cast<int>(StandingsModel::kClassColumn)), 0);
  EXPECT_LE(right, visible) << "columns" << widths << " in a list " << visible << " px wide, frame "
                            << frame->GetSize().x << " px";
}

TEST_F(MainFrameTest, AboutBoxNamesTheProgram) {
  frame = MakeFrame();
  SendCommand(frame, wxID_ABOUT);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The first element is the message text and the second the caption.
  EXPECT_EQ(boxes.boxes[0].first, "Circuitcast\n\nVersion 0.8 Beta");
  EXPECT_EQ(boxes.boxes[0].second, "About");
}

TEST_F(MainFrameTest, FrameIsBuiltAsTheProgramsWindow) {
  frame = MakeFrame({"Circuitcast"}, false);
  EXPECT_NE(wxTopLevelWindows.Find(frame), nullptr);
  EXPECT_EQ(frame->GetTitle(), "Circuitcast");
  EXPECT_EQ(frame->GetName(), "frame");
  // A first run uses the screen: 85 % of the display's client area.
  const wxRect area = wxDisplay(0u).GetClientArea();
  EXPECT_EQ(frame->GetSize(), wxSize(area.width * 85 / 100, area.height * 85 / 100));
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 3);  // message, connection, phase banner
  // The data timer is already running after construction, at one second; the animation timer's
  // interval is 33 ms.
  EXPECT_TRUE(frame->DataTimer()->IsRunning());
  EXPECT_EQ(frame->DataTimer()->GetInterval(), 1000);
  EXPECT_EQ(frame->AnimationTimer()->GetInterval(), 33);
  EXPECT_EQ(frame->Clock().Seconds(), 0.0);
  // The track map draws from the frame's own strip object, the same address, not a copy.
  EXPECT_EQ(frame->TrackMap()->Strip(), &frame->Strip());
  EXPECT_GT(frame->Clock().CounterFrequency(), 1000);  // a sub-millisecond counter
}

TEST_F(MainFrameTest, ExitClosesTheFrame) {
  frame = MakeFrame();
  const wxWeakRef<wxWindow> alive(frame);
  SendCommand(frame, wxID_EXIT);
  // Exit closes the frame only once events are pumped; frame is then set to null because the
  // window no longer exists.
  ASSERT_TRUE(PumpUntil([&] { return !alive; }));
  frame = nullptr;
  // Closing writes Circuitcast.ini to the current directory.
  EXPECT_TRUE(std::filesystem::exists("Circuitcast.ini"));
}

}  // namespace
}  // namespace circuitcast::testing
