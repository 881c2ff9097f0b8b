// The relay control window in a relay-mode main frame: how its number fields
// are read, and what its button does to the frame and to itself, including the
// starts that end without a relay.
#include "RelayControlWindow.h"

#include <gtest/gtest.h>

#include "Downstream.h"
#include "RelayFixture.h"

namespace circuitcast::testing {
namespace {

// Delivers the event to the button's own handler chain, so the window's handler runs
// synchronously, as on a real click.
void Click(RelayControlWindow* window) {
  wxCommandEvent click(wxEVT_BUTTON, window->startStopButton->GetId());
  click.SetEventObject(window->startStopButton);
  window->startStopButton->GetEventHandler()->ProcessEvent(click);
}

// Fields enabled and the start label, or disabled and the stop label.
void ExpectRunning(const RelayControlWindow* window, bool running) {
  EXPECT_EQ(window->serverText->IsEnabled(), !running);
  EXPECT_EQ(window->portText->IsEnabled(), !running);
  EXPECT_EQ(window->maxConnectionsText->IsEnabled(), !running);
  EXPECT_EQ(window->startStopButton->GetLabel(), running ? "Stop Relay Server" : "Start Relay Server");
}

// "Port=N" in the [Relay] group of the saved configuration.
bool SavedRelayPort(const std::string& config, unsigned port) {
  // The newline on each side makes "Port=" start a line and stops a prefix match: 4000 does not
  // match "Port=40000".
  const auto group = config.find("[Relay]");
  return group != std::string::npos &&
         config.find("\nPort=" + std::to_string(port) + "\n", group) != std::string::npos;
}

// ----------------------------------------------------------------------------
// number fields
// ----------------------------------------------------------------------------

struct NumberCase {
  const char* name;
  const char* text;
  std::uint16_t value;
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberField : public FrameFixture, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberField, PortAndLimitReadAsAnUnsignedNumberUpTo65535OrZero) {
  // The static parser first, then both fields of a real window must read the same value.
  EXPECT_EQ(RelayControlWindow::ParseNumber(GetParam().text), GetParam().value);
  frame = MakeFrame({"Circuitcast", "-relay"});
  RelayControlWindow* window = frame->RelayControl();
  ASSERT_NE(window, nullptr);
  window->portText->SetValue(GetParam().text);
  window->maxConnectionsText->SetValue(GetParam().text);
  EXPECT_EQ(window->GetPort(), GetParam().value);
  EXPECT_EQ(window->GetMaxConnections(), GetParam().value);
}

// Test names come from the name field, so each must be a unique identifier.
INSTANTIATE_TEST_SUITE_P(RelayControlWindow, NumberField,
                         ::testing::Values(NumberCase{"defaultPort", "34400", 34400},
                                           NumberCase{"highestPort", "65535", 65535},
                                           NumberCase{"aboveSixteenBits", "65536", 0},
                                           NumberCase{"letters", "abc", 0},
                                           NumberCase{"trailingLetters", "12ab", 0},
                                           NumberCase{"empty", "", 0},
                                           NumberCase{"negative", "-1", 0},
                                           NumberCase{"limitOne", "1", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------
// the button
// ----------------------------------------------------------------------------

class StartStopButton : public FrameFixture {};

TEST_F(StartStopButton, StartAndStopFlipTheFieldsAndTheLabel) {
  // Written before MakeFrame so the frame reads it while being built.
  WriteConfig("[Relay]\nPort=40000\nMaxConnections=7\n");
  ScriptedServer upstream;
  const wxString server = wxString::Format("127.0.0.1:%u", static_cast<unsigned>(upstream.Port()));
  frame = MakeFrame({"Circuitcast", "-relay", "-server", server.ToStdString()});
  RelayControlWindow* window = frame->RelayControl();
  ASSERT_NE(window, nullptr);
  // Filled from the command line and the configuration.
  EXPECT_EQ(window->GetServerText(), server);
  EXPECT_EQ(window->portText->GetValue(), "40000");
  EXPECT_EQ(window->maxConnectionsText->GetValue(), "7");
  ExpectRunning(window, false);

  // A port free right now, so the relay's listen should succeed.
  const std::uint16_t port = FreePort();
  window->SetPort(port);
  window->SetMaxConnections(3);
  Click(window);
  // The relay starts with the connection, from the event loop; until then
  // the window shows it stopped.
  ASSERT_NE(frame->Client(), nullptr);
  EXPECT_EQ(frame->Relay(), nullptr);
  ExpectRunning(window, false);
  ASSERT_TRUE(PumpUntil([&] { return frame->Relay() != nullptr; }));
  ExpectRunning(window, true);
  EXPECT_EQ(frame->RelayPort(), port);
  EXPECT_EQ(frame->RelayMaxConnections(), 3);

  // The upstream has seen the handshake request; the reply with result 0 lets the handshake
  // finish.
  ASSERT_TRUE(PumpUntil([&] { return upstream.RequestCount() >= 1; }));
  ASSERT_TRUE(upstream.Send(HandshakeReply(1, 0)));
  ASSERT_TRUE(PumpUntil([&] { return frame->Client()->HandshakeDone(); }));
  Downstream viewer(port);
  EXPECT_EQ(viewer.Handshake(), kHandshakeAccepted);
  // With the relay running, the status names the client count and limit.
  EXPECT_EQ(StatusAfterTick(frame), "1 Clients (Max 3)");

  ResultsClient* client = frame->Client();
  // A second click stops the relay.
  Click(window);
  EXPECT_EQ(frame->Relay(), nullptr);
  ExpectRunning(window, false);
  EXPECT_EQ(frame->Client(), client);  // stopping leaves the viewer connected
  EXPECT_EQ(StatusAfterTick(frame), "Connected");
  // Stopping the relay closes its downstream connections.
  EXPECT_TRUE(viewer.WaitClosed());
  EXPECT_TRUE(boxes.boxes.empty());
}

struct FailedStart {
  const char* name;
  bool serverReachable;
  enum { kBusyPort, kPortText } port;
  const char* portText;  // with kPortText
  bool listenFails;      // the relay was tried and could not listen
};

void PrintTo(const FailedStart& c, std::ostream* os) { *os << c.name; }

class StartWithoutRelay : public FrameFixture, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(StartWithoutRelay, LeavesTheWindowStoppedAndSaysWhy) {
  const FailedStart& c = GetParam();
  ScriptedServer upstream;
  // Keeps a port listening so the relay's own listen on it fails.
  ScriptedServer busy;  // another program holding a port
  frame = MakeFrame({"Circuitcast", "-relay"});
  RelayControlWindow* window = frame->RelayControl();
  // 256 is out of range for an IPv4 octet, so no connection can be made.
  window->SetServerText(c.serverReachable ? wxString::Format("127.0.0.1:%u", static_cast<unsigned>(upstream.Port()))
                                          : wxString("256.1.1.1:1"));
  if (c.port == FailedStart::kBusyPort)
    window->SetPort(busy.Port());
  else
    window->portText->SetValue(c.portText);
  // Read before the click, since the expected error text names this value.
  const std::uint16_t tried = window->GetPort();

  Click(window);
  // In the unreachable case the client must also be gone before the checks run.
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty() && (c.serverReachable || frame->Client() == nullptr); }));
  // Any further queued events run now, so a second box would show up and fail the size check.
  PumpPending();
  EXPECT_EQ(frame->Relay(), nullptr);
  ExpectRunning(window, false);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  if (c.listenFails) {
    EXPECT_EQ(boxes.boxes[0].first,
              wxString::Format("ERROR: Failed to start server on port %d. Is the port busy?", tried));
    EXPECT_EQ(boxes.boxes[0].second, "ERROR");
    EXPECT_NE(ReadFile("Circuitcast.log").find("CLIENT: Could not listen at the specified port !\n\n"),
              std::string::npos);
    EXPECT_FALSE(LogHas("CLIENT: Server listening..."));
    EXPECT_NE(frame->Client(), nullptr);  // the viewer stays connected
  } else {
    EXPECT_EQ(boxes.boxes[0].first, "Failed to connect to the specified server");
    EXPECT_EQ(frame->Client(), nullptr);
  }

  // The port tried is kept and saved at exit, also when the relay failed.
  CloseFrame();
  if (c.listenFails) {
    EXPECT_TRUE(SavedRelayPort(Config(), tried)) << Config();
  }
}

// The listenFails cases need a reachable server, since the relay is only tried after its viewer
// connects; "abc" reads as 0, like portZero.
INSTANTIATE_TEST_SUITE_P(
    RelayControlWindow, StartWithoutRelay,
    ::testing::Values(FailedStart{"busyPort", true, FailedStart::kBusyPort, nullptr, true},
                      // Port 0 would listen on a port nobody knows: refused like a busy one.
                      FailedStart{"portZero", true, FailedStart::kPortText, "0", true},
                      FailedStart{"portNotANumber", true, FailedStart::kPortText, "abc", true},
                      FailedStart{"unreachableServer", false, FailedStart::kPortText, "0", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace circuitcast::testing
