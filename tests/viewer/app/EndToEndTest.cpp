// The viewer against the real plug-in, loaded by the simulator stand-in on a
// generated track: the start of data in its order, the status texts and the
// log, a server that goes away, and one that is killed and comes back: the
// last data stays on show until a new connection brings new data.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "FrameFixture.h"
#include "NewestSample.h"
#include "RecordingProxy.h"
#include "ResultsClient.h"
#include "ScannerCanvas.h"
#include "StandInProcess.h"
#include "TimingHistory.h"
#include "StandingsWindow.h"
#include "TrackMapCanvas.h"

namespace circuitcast::testing {
namespace {

constexpr const char* kTrack = StandInProcess::kTrack;
const std::vector<std::string> kSession = {"--cars", "8", "--session", "7", "--rate", "10"};

class ViewerAgainstPlugin : public FrameFixture {};

TEST_F(ViewerAgainstPlugin, NormalStartOfDataAndALostServer) {
  StandInProcess standIn(dir.Path() / "simulator", 4);
  ASSERT_TRUE(standIn.GenerateTrack());
  ASSERT_TRUE(standIn.Start(kSession)) << standIn.Output();
  RecordingProxy proxy(standIn.port);

  frame = MakeFrame();  // timers stopped: the test ticks the data timer itself
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
  frame->ConnectToServer(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(proxy.Port())));
  ASSERT_NE(frame->Client(), nullptr);
  EXPECT_EQ(StatusAfterTick(frame), "Connecting...");
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));
  EXPECT_EQ(StatusAfterTick(frame), "Connected");  // this tick asks for the first data

  // Handshake; the first tick's SessionInfo, VehicleInfo and UpdateData with
  // the race context's three types; the VehicleInfo that came before any
  // UpdateData asked again; the new track name's Trackstrip.
  const std::vector<std::uint8_t> start = {kHandshakeInfo,  kSessionInfo,    kVehicleInfo, kUpdateData,
                                           kVehicleContext, kSessionContext, kRaceControl, kVehicleInfo,
                                           kTrackstrip};
  ASSERT_TRUE(PumpUntil([&] { return proxy.Requests().size() >= start.size(); }));
  EXPECT_EQ(proxy.Requests(), start);
  // The repeated VehicleInfo comes within its pacing interval, so the plug-in
  // answers it at the end of its receive: when the Trackstrip request shares
  // that receive, the outline's chunks come first.
  auto vehicleInfoReplies = [&] {
    const std::vector<std::uint8_t> r = proxy.Replies();
    return std::count(r.begin(), r.end(), std::uint8_t{kVehicleInfo});
  };
  ASSERT_TRUE(PumpUntil([&] { return vehicleInfoReplies() >= 2; }));
  const std::vector<std::uint8_t> replies = proxy.Replies();
  ASSERT_GE(replies.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(replies.begin(), replies.begin() + 7),
            (std::vector<std::uint8_t>{kHandshakeInfo, kSessionInfo, kVehicleInfo, kUpdateData, kVehicleContext,
                                       kSessionContext, kRaceControl}));
  for (std::size_t i = 7; i < replies.size(); ++i)
    EXPECT_TRUE(replies[i] == kVehicleInfo || replies[i] == kTrackstrip || replies[i] == kUpdateData ||
                replies[i] == kVehicleContext || replies[i] == kSessionContext || replies[i] == kRaceControl)
        << i;

  ASSERT_NE(frame->History(), nullptr);
  TimingHistory& history = *frame->History();
  ASSERT_TRUE(PumpUntil([&] { return history.vehicleInfo.size() >= 8 && history.vehicleInfo[7].driverName[0] != 0; }));
  EXPECT_EQ(history.sessionStatus.valid, 1);
  EXPECT_EQ(history.sessionStatus.vehicleCount, 8);
  EXPECT_STREQ(history.sessionInfo.trackName, kTrack);
  EXPECT_EQ(history.sessionInfo.sessionNumber, 7);
  EXPECT_EQ(frame->Strip().name, kTrack);
  EXPECT_EQ(frame->attentionRequests, 1);
  EXPECT_DOUBLE_EQ(frame->Clock().Seconds(), history.sessionStatus.currentTime - 3.0);

  // The data timer as it runs, but faster: a tick every 200 ms of real time.
  auto lastTick = std::chrono::steady_clock::now();
  auto tick = [&] {
    if (std::chrono::steady_clock::now() - lastTick < std::chrono::milliseconds(200)) return;
    lastTick = std::chrono::steady_clock::now();
    FireTimer(frame, ID_DATA_TIMER);
  };

  // The outline arrives once the plug-in has built it; each tick asks again
  // until then.
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (frame->Strip().IsReady() && frame->Strip().TotalPoints() > 0) return true;
        tick();
        return false;
      },
      std::chrono::seconds(60)));
  EXPECT_LT(frame->Strip().bounds[0], frame->Strip().bounds[2]);
  EXPECT_LT(frame->Strip().bounds[1], frame->Strip().bounds[3]);

  // Samples accumulate with further ticks and the cars are drawn between them.
  const std::int32_t samples = history.SampleCount();
  ASSERT_TRUE(PumpUntil(
      [&] {
        tick();
        return frame->History() && frame->History()->SampleCount() >= samples + 2;
      },
      std::chrono::seconds(20)));

  const std::vector<std::string> expectedStart = {"CLIENT: Trying to connect (timeout = 10 sec) ...",
                                                  "CLIENT: Data connection established. Attempting handshake ...",
                                                  "CLIENT: Handshake complete."};
  const auto lines = LogLines();
  ASSERT_GE(lines.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expectedStart);

  // The simulator closes: the viewer notices and says so.
  standIn.Stop();
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
  EXPECT_TRUE(LogHas("CLIENT: Connection to the server lost."));
  EXPECT_TRUE(boxes.boxes.empty());
}


// What a user sees of the kept data: the newest sample, the car names, the
// standings rows and the two pictures.
struct Shown {
  std::vector<std::uint8_t> newest;
  std::vector<std::string> names;
  std::vector<std::string> rows;
  wxImage scanner;
  wxImage map;
};

wxImage Picture(DisplayCanvas& canvas) {
  int w = 0;
  int h = 0;
  canvas.GetClientSize(&w, &h);
  wxBitmap bitmap(std::max(w, 1), std::max(h, 1), 24);
  {
    wxMemoryDC dc(bitmap);
    canvas.OnDraw(dc);
  }
  return bitmap.ConvertToImage();
}

bool HasLeaderGreen(const wxImage& image) {
  const unsigned char* p = image.GetData();
  for (long i = 0, n = static_cast<long>(image.GetWidth()) * image.GetHeight(); i < n; ++i, p += 3)
    if (p[0] == 0 && p[1] == 255 && p[2] == 0) return true;
  return false;
}

bool SamePicture(const wxImage& a, const wxImage& b) {
  return a.GetSize() == b.GetSize() &&
         std::memcmp(a.GetData(), b.GetData(), static_cast<std::size_t>(a.GetWidth()) * a.GetHeight() * 3) == 0;
}

Shown WhatIsShown(TestFrame* frame) {
  Shown shown;
  const TimingHistory& history = *frame->History();
  shown.newest = NewestSample(history);
  const SessionStatusRecord* status = nullptr;
  const VehicleUpdateRecord* records = nullptr;
  history.GetNewestSample(status, records);
  for (std::size_t i = 0; i < history.vehicleInfo.size() && i < status->vehicleCount; ++i)
    shown.names.emplace_back(history.vehicleInfo[i].driverName,
                             strnlen(history.vehicleInfo[i].driverName, sizeof history.vehicleInfo[i].driverName));
  wxListCtrl* list = &frame->Standings()->List();
  for (long row = 0; row < list->GetItemCount(); ++row) {
    std::string text;
    for (int column = 0; column < list->GetColumnCount(); ++column)
      text += list->GetItemText(row, column).ToStdString() + "|";
    shown.rows.push_back(text);
  }
  shown.scanner = Picture(*frame->Scanner());
  shown.map = Picture(*frame->TrackMap());
  return shown;
}

TEST_F(ViewerAgainstPlugin, KilledServerKeepsTheDataUntilAConnectionAgainBringsNew) {
  StandInProcess standIn(dir.Path() / "simulator", 4);
  ASSERT_TRUE(standIn.GenerateTrack());
  ASSERT_TRUE(standIn.Start(kSession)) << standIn.Output();
  const std::uint16_t port = standIn.port;

  frame = MakeFrame();  // timers stopped: the test ticks them itself
  frame->Show();
  frame->TrackMap()->SetShowVehicleNumber(true);  // discs, big enough to find in the picture
  frame->ConnectToServer(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(port)));
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));

  auto lastTick = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto tick = [&] {
    if (std::chrono::steady_clock::now() - lastTick < std::chrono::milliseconds(200)) return;
    lastTick = std::chrono::steady_clock::now();
    FireTimer(frame, ID_DATA_TIMER);
  };
  auto fullSession = [&] {
    const TimingHistory* h = frame->History();
    return h && h->sessionStatus.valid == 1 && h->sessionStatus.vehicleCount == 8 && h->vehicleInfo.size() >= 8 &&
           h->vehicleInfo[7].driverName[0] != 0 && frame->Clock().Seconds() > 0.0;
  };
  // Cars on the map need the outline, which the plug-in builds first. The
  // session must also have settled: in its first seconds the plug-in marks the
  // header changed again, and a header reply starts the samples afresh, so a
  // kill right after one would leave a history without samples to keep.
  auto unsettled = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil(
      [&] {
        tick();
        const auto now = std::chrono::steady_clock::now();
        if (!fullSession() || !frame->Strip().IsReady() || frame->Strip().TotalPoints() == 0 ||
            frame->History()->SampleCount() < 3) {
          unsettled = now;
        }
        return now - unsettled >= std::chrono::milliseconds(1500);
      },
      std::chrono::seconds(60)));
  FireTimer(frame, ID_ANIMATION_TIMER);  // the cars placed at the display clock
  TimingHistory* const kept = frame->History();
  // The leader followed on the map, as a click on its row does.
  ASSERT_NE(kept->PlaceTable()[0], nullptr);
  const int highlighted = kept->PlaceTable()[0]->slot;
  frame->TrackMap()->SetHighlightedCar(highlighted);

  // Killed: the viewer notices and says so, and keeps what it had.
  standIn.Kill();
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");
  EXPECT_TRUE(LogHas("CLIENT: Connection to the server lost."));
  ASSERT_EQ(frame->History(), kept);
  ASSERT_TRUE(fullSession());
  const Shown atLoss = WhatIsShown(frame);
  SessionStatusRecord keptStatus;
  std::memcpy(&keptStatus, atLoss.newest.data(), sizeof keptStatus);
  const float keptTime = keptStatus.currentTime;
  EXPECT_EQ(atLoss.rows.size(), 8u);
  for (const std::string& name : atLoss.names) {
    const bool listed = std::any_of(atLoss.rows.begin(), atLoss.rows.end(),
                                    [&](const std::string& row) { return row.find("|" + name + "|") != row.npos; });
    EXPECT_TRUE(listed) << name;
  }
  EXPECT_TRUE(HasLeaderGreen(atLoss.scanner));
  EXPECT_TRUE(HasLeaderGreen(atLoss.map));
  EXPECT_EQ(frame->TrackMap()->GetHighlightedCar(), highlighted);

  // Timers, a refresh and a paint without a client change none of it.
  auto unchanged = [&](const char* after) {
    const Shown now = WhatIsShown(frame);
    EXPECT_EQ(now.newest, atLoss.newest) << after;
    EXPECT_EQ(now.names, atLoss.names) << after;
    EXPECT_EQ(now.rows, atLoss.rows) << after;
    EXPECT_TRUE(SamePicture(now.scanner, atLoss.scanner)) << after;
    EXPECT_TRUE(SamePicture(now.map, atLoss.map)) << after;
  };
  FireTimer(frame, ID_ANIMATION_TIMER);
  FireTimer(frame, ID_DATA_TIMER);
  SendCommand(frame, ID_REFRESH);
  frame->Scanner()->Refresh(false);
  frame->TrackMap()->Refresh(false);
  frame->Standings()->Refresh();
  PumpPending();
  ASSERT_EQ(frame->History(), kept);
  unchanged("timers, refresh and paint");
  EXPECT_TRUE(UpdateUi(frame, ID_CONNECT).first);
  EXPECT_TRUE(boxes.boxes.empty());

  // Connecting while the server is still down fails, and the data stays.
  SendCommand(frame, ID_CONNECT_IMMEDIATELY);
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() == nullptr && !boxes.boxes.empty(); }));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].first, "Failed to connect to the specified server");
  ASSERT_EQ(frame->History(), kept);
  unchanged("a failed attempt");
  EXPECT_EQ(StatusAfterTick(frame), "Disconnected");

  // The simulator back on the same port: connecting again brings new samples.
  ASSERT_TRUE(standIn.Restart()) << standIn.Output();
  SendCommand(frame, ID_CONNECT_IMMEDIATELY);
  ASSERT_NE(frame->Client(), nullptr);
  EXPECT_EQ(frame->ServerAddress(), wxString::Format("127.0.0.1:%u", static_cast<unsigned>(port)));
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->Connected(); }));
  ASSERT_NE(frame->History(), nullptr);
  EXPECT_EQ(frame->History()->SampleCount(), 0);  // replaced (possibly at the same address)
  EXPECT_EQ(frame->TrackMap()->GetHighlightedCar(), -1);  // its slot was one of the old data's
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));
  // The stand-in plays the same session again from its start, so the data is
  // new once its clock has passed the time the kept data showed.
  ASSERT_TRUE(PumpUntil(
      [&] {
        tick();
        return fullSession() && frame->History()->SampleCount() >= 2 &&
               frame->History()->Samples()[frame->History()->SampleCount() - 1].status.currentTime > keptTime;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(StatusAfterTick(frame), "Connected");
  EXPECT_EQ(boxes.boxes.size(), 1u);  // only the failed attempt's
}

}  // namespace
}  // namespace circuitcast::testing
