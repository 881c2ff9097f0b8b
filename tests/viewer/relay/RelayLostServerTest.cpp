// A relay whose server is killed: the plug-in inside the simulator stand-in, a
// relay-mode main frame of this process connected to it with a downstream viewer
// of its own, and the console client watching the same plug-in. The relay keeps
// answering from the last data, the console client reports the closed connection
// and exits, and once the stand-in is back on its port the relay connects again
// when asked and passes on new data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Downstream.h"
#include "NewestSample.h"
#include "RelayFixture.h"
#include "StandInProcess.h"

extern char** environ;

namespace circuitcast::testing {
namespace {

using std::chrono::seconds;

constexpr std::uint8_t kCars = 8;
const std::vector<std::string> kSession = {"--cars", "8", "--session", "7", "--rate", "10"};

// The console client as a child process, its output and errors in two files.
class ConsoleClient {
 public:
  ConsoleClient(const std::filesystem::path& directory, std::vector<std::string> args)
      : out_(directory / "cli.out"), err_(directory / "cli.err") {
    args.insert(args.begin(), CIRCUITCAST_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&child_, argv[0], &actions, nullptr, argv.data(), environ) != 0) child_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ConsoleClient() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  /// Runs events until the client has ended; false when it is still running.
  bool WaitExit(seconds timeout = seconds(10)) {
    return PumpUntil(
        [&] {
          if (child_ <= 0) return true;
          if (waitpid(child_, &status_, WNOHANG) != child_) return false;
          child_ = 0;
          return true;
        },
        timeout);
  }
  /// The exit status, or -1 when it did not exit normally.
  int ExitStatus() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t child_ = 0;
  int status_ = -1;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The last table the console client printed, whole: from its server line to the
// line that ends every table, with a row for each car.
void ExpectWholeLastTable(const std::string& out, std::uint16_t port) {
  const std::string start = "Server 127.0.0.1:" + std::to_string(port) + ": ";
  const auto at = out.rfind(start);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string table = out.substr(at);
  const std::string end = "Track strip: none (the server has no outline of this track)\n";
  ASSERT_GE(table.size(), end.size()) << table;
  EXPECT_EQ(table.substr(table.size() - end.size()), end) << table;
  EXPECT_NE(table.find("\n8 vehicles"), std::string::npos) << table;
  // Server, track, count, headings, cars, strip; the race context's line and
  // its new events come in between once the server has answered the context.
  const std::size_t contextLines = Count(table, "\nPhase ") + Count(table, "\nEvent ");
  EXPECT_EQ(Count(table, "\n") - contextLines, 5u + kCars) << table;
}

std::vector<std::uint8_t> Infos(const TimingHistory& history) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(history.vehicleInfo.data());
  return {p, p + kCars * sizeof(VehicleInfoRecord)};
}

std::vector<std::uint8_t> SessionBytes(const TimingHistory& history) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&history.sessionInfo);
  return {p, p + sizeof history.sessionInfo};
}

bool HasValidCars(const MainFrame* frame) {
  const TimingHistory* h = frame->History();
  return h && h->SampleCount() > 0 && h->Samples()[h->SampleCount() - 1].status.valid == 1 &&
         h->Samples()[h->SampleCount() - 1].status.vehicleCount == kCars && h->vehicleInfo.size() >= kCars &&
         h->vehicleInfo[kCars - 1].driverName[0] != 0;
}

class RelayLosesItsServer : public FrameFixture {
 protected:
  // The relay's data timer as it runs, but faster: a tick every 200 ms.
  void Tick() {
    if (std::chrono::steady_clock::now() - lastTick_ < std::chrono::milliseconds(200)) return;
    lastTick_ = std::chrono::steady_clock::now();
    FireTimer(frame, ID_DATA_TIMER);
  }

  /// The downstream viewer's answer to one request of `type`.
  std::vector<std::uint8_t> Ask(Downstream& viewer, MessageType type) {
    EXPECT_TRUE(viewer.Request(type));
    const auto reply = viewer.Next();
    EXPECT_TRUE(reply) << "no answer to " << static_cast<int>(type);
    if (!reply) return {};
    EXPECT_EQ(reply->header.type, type);
    return reply->body;
  }

 private:
  std::chrono::steady_clock::time_point lastTick_ = std::chrono::steady_clock::now() - seconds(1);
};

TEST_F(RelayLosesItsServer, AnswersFromTheLastDataAndConnectsAgainWhenAsked) {
  StandInProcess standIn(dir.Path() / "simulator");
  ASSERT_TRUE(standIn.Start(kSession)) << standIn.Output();
  const std::uint16_t serverPort = standIn.port;
  const wxString serverText = wxString::Format("127.0.0.1:%u", static_cast<unsigned>(serverPort));

  // The relay started from its control window, as a user does.
  frame = MakeFrame({"Circuitcast", "-relay"});
  RelayControlWindow* window = frame->RelayControl();
  window->SetServerText(serverText);
  window->SetPort(FreePort());
  window->SetMaxConnections(4);
  wxCommandEvent click(wxEVT_BUTTON, window->startStopButton->GetId());
  click.SetEventObject(window->startStopButton);
  window->startStopButton->GetEventHandler()->ProcessEvent(click);
  // The relay listens once its viewer's connection is made.
  ASSERT_TRUE(PumpUntil([&] { return frame->Relay() != nullptr; }));
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));
  ASSERT_TRUE(PumpUntil(
      [&] {
        Tick();
        return HasValidCars(frame);
      },
      seconds(20)));

  Downstream viewer(frame->RelayPort());
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);
  ConsoleClient watching(dir.Path(), {"--watch", "--no-trackstrip", serverText.ToStdString()});
  // Two tables: its first fetch and one poll of the watch.
  ASSERT_TRUE(PumpUntil([&] { return Count(watching.Out(), "Track strip: none") >= 2; }, seconds(20)))
      << watching.Err();

  // Killed.
  TimingHistory* const kept = frame->History();
  standIn.Kill();

  // The relay's viewer notices and says so; the relay goes on.
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr; }, seconds(20)));
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
  EXPECT_TRUE(LogHas("CLIENT: Connection to the server lost."));
  ASSERT_NE(frame->Relay(), nullptr);
  ASSERT_EQ(frame->History(), kept);
  ASSERT_TRUE(HasValidCars(frame));
  const std::vector<std::uint8_t> keptSample = NewestSample(*kept);
  const float keptTime = kept->Samples()[kept->SampleCount() - 1].status.currentTime;

  // The downstream viewer gets the last valid data, also after a data tick
  // with no connection behind it.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Ask(viewer, kUpdateData), keptSample) << round;
    EXPECT_EQ(Ask(viewer, kVehicleInfo), Infos(*kept)) << round;
    EXPECT_EQ(Ask(viewer, kSessionInfo), SessionBytes(*kept)) << round;
    FireTimer(frame, ID_DATA_TIMER);
  }
  EXPECT_EQ(frame->Relay()->clientCount, 1);

  // The console client reports the closed connection and ends; what it printed
  // before stands whole.
  ASSERT_TRUE(watching.WaitExit());
  EXPECT_EQ(watching.ExitStatus(), 2) << watching.Err();
  EXPECT_NE(watching.Err().find("closed the connection"), std::string::npos) << watching.Err();
  ExpectWholeLastTable(watching.Out(), serverPort);

  // The stand-in back on its port; the relay asked to connect again.
  ASSERT_TRUE(standIn.Restart()) << standIn.Output();
  SendCommand(frame, ID_CONNECT_IMMEDIATELY);
  ASSERT_NE(frame->Client(), nullptr);
  // A stand-in just started on a loaded machine may take a while to answer.
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }, seconds(30)))
      << standIn.Output();
  EXPECT_EQ(StatusAfterTick(frame), "1 Clients (Max 4)");
  ASSERT_TRUE(PumpUntil(
      [&] {
        Tick();
        // The stand-in plays the same session again from its start, so the
        // data is new once its clock has passed the time of the kept data.
        // (Its history may well sit where the old one did.)
        return HasValidCars(frame) &&
               frame->History()->Samples()[frame->History()->SampleCount() - 1].status.currentTime > keptTime;
      },
      seconds(20)));

  // The same downstream viewer, still connected, gets the new data (or data
  // newer still, should a reply come in while it asks).
  const float freshTime = frame->History()->Samples()[frame->History()->SampleCount() - 1].status.currentTime;
  const std::vector<std::uint8_t> answer = Ask(viewer, kUpdateData);
  ASSERT_GE(answer.size(), sizeof(SessionStatusRecord));
  EXPECT_NE(answer, keptSample);
  SessionStatusRecord status;
  std::memcpy(&status, answer.data(), sizeof status);
  EXPECT_EQ(status.valid, 1);
  EXPECT_EQ(status.vehicleCount, kCars);
  EXPECT_GE(status.currentTime, freshTime);
  EXPECT_EQ(frame->Relay()->clientCount, 1);

  // A new console client run gets its table.
  ConsoleClient again(dir.Path(), {"--no-trackstrip", serverText.ToStdString()});
  ASSERT_TRUE(again.WaitExit());
  EXPECT_EQ(again.ExitStatus(), 0) << again.Err();
  ExpectWholeLastTable(again.Out(), serverPort);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace circuitcast::testing
