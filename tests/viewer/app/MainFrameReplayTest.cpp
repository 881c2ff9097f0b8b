// The viewer replaying a recording: -replay and File > Open Recording open it
// (the connection closed, the bar shown), a seek shows that time's standings,
// playing at 8x moves the session on and a pause holds it, and files that
// cannot be replayed give a message naming them, never a crash, leaving the
// viewer usable.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "Downstream.h"
#include "FrameFixture.h"
#include "PixelProbe.h"
#include "RecordingFeed.h"
#include "ReplayBar.h"
#include "ReplayClock.h"
#include "ResultsRelay.h"
#include "ScriptedServer.h"
#include "SqliteDatabase.h"
#include "StandingsWindow.h"
#include "SyntheticRace.h"
#include "TickCounter.h"
#include "TimingHistory.h"
#include "TrackMapCanvas.h"

namespace circuitcast::testing {
namespace {

class MainFrameReplay : public FrameFixture {
 protected:
  void SetUp() override {
    path = (dir.Path() / "race.sqlite").string();
    SyntheticRace::Write(path);
  }

  /// Names in the standings list, top row first.
  std::vector<std::string> ShownOrder() const {
    std::vector<std::string> names;
    const wxListCtrl& list = frame->Standings()->List();
    for (long row = 0; row < list.GetItemCount(); ++row) names.push_back(list.GetItemText(row, 1).ToStdString());
    return names;
  }

  /// A frame replaying the race, paused at its start.
  void OpenPaused() {
    frame = MakeFrame();
    ASSERT_TRUE(frame->OpenRecording(path));
    if (frame->ReplayPace()->Playing()) frame->ToggleReplay();
  }

  /// Fires the animation timer until `done` holds (the replay's step).
  bool StepUntil(const std::function<bool()>& done) {
    return PumpUntil([&] {
      FireTimer(frame, ID_ANIMATION_TIMER);
      return done();
    });
  }

  std::string path;
};

TEST_F(MainFrameReplay, OpensFromTheCommandLineInsteadOfConnecting) {
  frame = MakeFrame({"Circuitcast", "-replay", path, "-connect"});
  ASSERT_TRUE(PumpUntil([&] { return frame->Replay() != nullptr; }));
  EXPECT_EQ(frame->Client(), nullptr);
  EXPECT_TRUE(frame->ReplayPace()->Playing());
  EXPECT_EQ(frame->ReplayPace()->Speed(), 1.0);
  EXPECT_TRUE(frame->DockManager().GetPane("Replay").IsShown());
  EXPECT_EQ(StatusAfterTick(frame), "Replay");
  EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).Contains("race.sqlite"));
  // The outline and the first standings as they were recorded.
  EXPECT_TRUE(frame->Strip().IsReady());
  EXPECT_EQ(frame->Standings()->FieldText(StandingsWindow::Field::kTrack), "Replay Ring");
  EXPECT_EQ(ShownOrder(), SyntheticRace::Order(SyntheticRace::kFirst));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(UpdateUi(frame, ID_CLOSE_RECORDING).first);

  // Closing it leaves a viewer without data, ready to connect.
  SendCommand(frame, ID_CLOSE_RECORDING);
  EXPECT_EQ(frame->Replay(), nullptr);
  EXPECT_EQ(frame->History(), nullptr);
  EXPECT_FALSE(frame->DockManager().GetPane("Replay").IsShown());
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
  EXPECT_TRUE(UpdateUi(frame, ID_CONNECT).first);
  EXPECT_FALSE(UpdateUi(frame, ID_CLOSE_RECORDING).first);
}

struct SeekCase {
  const char* name;
  double time;
};

class ReplaySeek : public MainFrameReplay, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(ReplaySeek, ShowsThatTimesStandings) {
  OpenPaused();
  // From later on too: a seek back shows no car where it went afterwards.
  frame->SeekReplay(120.0);
  frame->SeekReplay(GetParam().time);
  const double newest = std::floor(GetParam().time);
  EXPECT_EQ(frame->Replay()->Position(), newest);
  EXPECT_EQ(ShownOrder(), SyntheticRace::Order(newest));
  // The map and the scanner draw the history at the display clock, the live delay behind.
  EXPECT_DOUBLE_EQ(frame->Clock().Seconds(), GetParam().time - DisplayClock::kDelay);
  EXPECT_FLOAT_EQ(frame->History()->sessionStatus.currentTime, static_cast<float>(newest));
  EXPECT_EQ(frame->ReplayControls()->slider->GetValue(), std::lround(GetParam().time - SyntheticRace::kFirst));
  EXPECT_FALSE(frame->ReplayPace()->Playing());
}

INSTANTIATE_TEST_SUITE_P(MainFrame, ReplaySeek,
                         ::testing::Values(SeekCase{"start", 10.0}, SeekCase{"caraPassedBob", 37.0},
                                           SeekCase{"caraLeads", 42.5}, SeekCase{"bobPassedAlice", 48.0},
                                           SeekCase{"end", 130.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The map draws the recorded outline and the cars where they were at the
// display time, the leader of then in green.
TEST_F(MainFrameReplay, TrackMapDrawsTheCarsWhereTheyWere) {
  OpenPaused();
  frame->SeekReplay(100.0);
  const double shown = 100.0 - DisplayClock::kDelay;  // a sample's time: no blending
  const std::vector<std::string> order = SyntheticRace::Order(shown);
  ASSERT_EQ(order.front(), "Cara Curb");
  TrackMapCanvas& map = *frame->TrackMap();
  const wxSize size = map.GetClientSize();
  ASSERT_GT(size.x, 200);
  ASSERT_GT(size.y, 200);
  PixelProbe probe(size.x, size.y);
  probe.Paint(map);
  auto pixel = [&](StripPoint at, int up) {
    std::int32_t x = 0, y = 0;
    map.WorldToPixel(at.x, at.z, x, y);
    return probe.At(x, y - up);
  };
  for (int c = 0; c < 3; ++c) {
    const bool leader = order.front() == SyntheticRace::kNames[c];
    EXPECT_EQ(pixel(SyntheticRace::Position(c, shown), 8), leader ? kGreen : kWhite) << SyntheticRace::kNames[c];
  }
  // The road where no car is: at 600 m of the lap.
  const double angle = 2.0 * std::numbers::pi * 0.6;
  EXPECT_EQ(pixel({static_cast<float>(150.0 * std::cos(angle)), static_cast<float>(150.0 * std::sin(angle))}, 0),
            kRoad);
}

TEST_F(MainFrameReplay, PlaysAtEightTimesAndHoldsWhenPaused) {
  OpenPaused();
  frame->SeekReplay(20.0);
  const double from = frame->Replay()->Position();
  frame->SetReplaySpeed(8.0);
  frame->ToggleReplay();
  EXPECT_EQ(frame->ReplayControls()->playButton->GetLabel(), "Pause");
  EXPECT_EQ(frame->ReplayControls()->speedChoice->GetStringSelection(), "8x");
  // Eight recorded seconds a second: a few seconds of session time go by quickly.
  ASSERT_TRUE(StepUntil([&] { return frame->Replay()->Position() >= from + 4.0; }));
  EXPECT_EQ(ShownOrder(), SyntheticRace::Order(frame->Replay()->Position()));

  frame->ToggleReplay();
  EXPECT_EQ(frame->ReplayControls()->playButton->GetLabel(), "Play");
  const double held = frame->Replay()->Position();
  const double clock = frame->Clock().Seconds();
  // A quarter second of wall time would be two recorded seconds at 8x.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  ASSERT_TRUE(StepUntil([&] { return std::chrono::steady_clock::now() >= until; }));
  EXPECT_EQ(frame->Replay()->Position(), held);
  EXPECT_EQ(frame->Clock().Seconds(), clock);
}

TEST_F(MainFrameReplay, StopsAtTheEnd) {
  OpenPaused();
  frame->SeekReplay(SyntheticRace::kLast - 1.0);
  frame->SetReplaySpeed(8.0);
  frame->ToggleReplay();
  ASSERT_TRUE(StepUntil([&] { return !frame->ReplayPace()->Playing(); }));
  EXPECT_EQ(frame->Replay()->Position(), SyntheticRace::kLast);
  // Play at the end starts again from the first sample.
  frame->ToggleReplay();
  EXPECT_TRUE(frame->ReplayPace()->Playing());
  EXPECT_LT(frame->Replay()->Position(), SyntheticRace::kFirst + 2.0);
}

// The layout is saved at exit, the bar's pane with it: a viewer closed while
// replaying does not open with an empty bar.
TEST_F(MainFrameReplay, ALayoutSavedWhileReplayingOpensWithoutTheBar) {
  OpenPaused();
  ASSERT_TRUE(frame->DockManager().GetPane("Replay").IsShown());
  CloseFrame();
  ASSERT_NE(Config().find("Replay"), std::string::npos) << "the bar's pane is in the saved layout";
  frame = MakeFrame();
  EXPECT_FALSE(frame->DockManager().GetPane("Replay").IsShown());
  EXPECT_TRUE(frame->DockManager().GetPane("Standings").IsShown());
}

TEST_F(MainFrameReplay, ConnectingEndsTheReplay) {
  OpenPaused();
  frame->ConnectToServer("127.0.0.1:1");
  EXPECT_EQ(frame->Replay(), nullptr);
  EXPECT_NE(frame->Client(), nullptr);
  EXPECT_FALSE(frame->DockManager().GetPane("Replay").IsShown());
}

// A relay running in the viewer answers from its session, so it serves the
// replay, and a seek back reaches its viewers as a new session.
TEST_F(MainFrameReplay, ARunningRelayServesTheReplay) {
  OpenPaused();
  frame->SeekReplay(42.0);
  std::uint16_t port = 0;
  {
    ScriptedServer probe;  // a port nothing listens on
    port = probe.Port();
  }
  frame->ListenAsRelay(port, 5);
  ASSERT_NE(frame->Relay(), nullptr);
  Downstream viewer(port);
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);
  auto sessionTime = [&](std::uint8_t& mask) {
    EXPECT_TRUE(viewer.Request(kUpdateData));
    const auto reply = viewer.Next();
    if (!reply || reply->body.size() < sizeof(SessionStatusRecord)) return -1.0f;
    mask = reply->header.changeMask;
    SessionStatusRecord status;
    std::memcpy(&status, reply->body.data(), sizeof status);
    return status.currentTime;
  };
  std::uint8_t mask = 0;
  EXPECT_EQ(sessionTime(mask), 42.0f);
  frame->SeekReplay(60.0);
  EXPECT_EQ(sessionTime(mask), 60.0f);
  EXPECT_EQ(mask & ChangeBits::kSession, 0);
  // Marks count in milliseconds: one made in the millisecond of the last reply
  // would count as seen.
  const TickCount replied = TickCounter::Now();
  ASSERT_TRUE(PumpUntil([&] { return TickElapsed(TickCounter::Now(), replied) >= 2; }));
  frame->SeekReplay(20.0);
  EXPECT_EQ(sessionTime(mask), 20.0f);
  EXPECT_NE(mask & ChangeBits::kSession, 0);
}

TEST_F(MainFrameReplay, RelayConsoleHasNoReplay) {
  frame = MakeFrame({"Circuitcast", "-relay", "-replay", path});
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(frame->Replay(), nullptr);
  EXPECT_TRUE(boxes.boxes[0].first.Contains("circuitcast-relay --replay")) << boxes.boxes[0].first;
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
}

// ----------------------------------------------------------------------------
// files that cannot be replayed
// ----------------------------------------------------------------------------

/// Makes a file that is no recording the viewer can replay; returns its path.
using BadFile = std::string (*)(const std::filesystem::path& dir, const std::string& good);

void Sql(const std::string& path, const char* statement) {
  SqliteDatabase db;
  std::string error;
  ASSERT_TRUE(db.Open(path, SqliteDatabase::Mode::kCreate, error)) << error;
  EXPECT_TRUE(db.Exec(statement, error)) << error;
}

struct BadFileCase {
  const char* name;
  BadFile make;
  const char* says;  // part of the reader's text
};

class ReplayBadFile : public MainFrameReplay, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(ReplayBadFile, SaysWhatIsWrongAndStaysUsable) {
  const std::string bad = GetParam().make(dir.Path(), path);
  frame = MakeFrame({"Circuitcast", "-replay", bad});
  ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }));
  EXPECT_EQ(frame->Replay(), nullptr);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].second, "ERROR");
  EXPECT_TRUE(boxes.boxes[0].first.Contains(wxString::FromUTF8(bad))) << boxes.boxes[0].first;
  EXPECT_TRUE(boxes.boxes[0].first.Contains(GetParam().says)) << boxes.boxes[0].first;
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");

  // The menu's way gives the same message; a good file then replays.
  EXPECT_FALSE(frame->OpenRecording(wxString::FromUTF8(bad)));
  EXPECT_EQ(boxes.boxes.size(), 2u);
  ASSERT_TRUE(frame->OpenRecording(path));
  EXPECT_EQ(ShownOrder(), SyntheticRace::Order(SyntheticRace::kFirst));
}

INSTANTIATE_TEST_SUITE_P(
    MainFrame, ReplayBadFile,
    ::testing::Values(
        BadFileCase{"missing", [](const std::filesystem::path& dir, const std::string&) {
                      return (dir / "gone.sqlite").string();
                    }, "no such recording file"},
        BadFileCase{"text", [](const std::filesystem::path& dir, const std::string&) {
                      const std::string bad = (dir / "notes.sqlite").string();
                      std::ofstream(bad) << "lap times, not a database\n";
                      return bad;
                    }, "not a recording"},
        BadFileCase{"truncated", [](const std::filesystem::path& dir, const std::string& good) {
                      const std::string bad = (dir / "cut.sqlite").string();
                      std::filesystem::copy_file(good, bad);
                      std::filesystem::resize_file(bad, 4096);
                      return bad;
                    }, "malformed"},
        BadFileCase{"otherDatabase", [](const std::filesystem::path& dir, const std::string&) {
                      const std::string bad = (dir / "other.sqlite").string();
                      Sql(bad, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
                      return bad;
                    }, "not a recording"},
        BadFileCase{"newerSchema", [](const std::filesystem::path& dir, const std::string& good) {
                      const std::string bad = (dir / "newer.sqlite").string();
                      std::filesystem::copy_file(good, bad);
                      Sql(bad, "PRAGMA user_version = 99;");
                      return bad;
                    }, "newer version"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrameReplay, DamagedSamplesStopTheReplayWithTheFileNamed) {
  // A block that no longer decodes: found when the replay reaches it.
  const std::string bad = (dir.Path() / "damaged.sqlite").string();
  std::filesystem::copy_file(path, bad);
  Sql(bad, "UPDATE blocks SET data = x'00112233' WHERE first_time > 60;");
  frame = MakeFrame();
  if (!frame->OpenRecording(bad)) {
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].first.Contains(wxString::FromUTF8(bad)));
    return;
  }
  frame->SeekReplay(50.0);
  EXPECT_EQ(ShownOrder(), SyntheticRace::Order(50.0));
  frame->SeekReplay(100.0);
  EXPECT_FALSE(frame->ReplayPace()->Playing());
  EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).Contains(wxString::FromUTF8(bad)))
      << frame->GetStatusBar()->GetStatusText(0);
  EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).Contains("damaged"));
  // What was read stays on show, and the viewer goes on.
  EXPECT_FALSE(ShownOrder().empty());
  FireTimer(frame, ID_ANIMATION_TIMER);
  frame->SeekReplay(30.0);
  EXPECT_EQ(ShownOrder(), SyntheticRace::Order(30.0));
}

}  // namespace
}  // namespace circuitcast::testing
