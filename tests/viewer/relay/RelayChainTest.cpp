// A chain of the real parts: the plug-in inside the simulator stand-in, a
// relay-mode viewer connected to it, a second relay-mode viewer connected to the
// first, and a downstream viewer at the end. Both relays are main frames of this
// process, started from their control windows; the test runs the frames' data
// timers itself, a third of a period apart, so nothing in the chain asks in the
// same millisecond as the one above it.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstring>

#include "Downstream.h"
#include "NewestSample.h"
#include "RelayFixture.h"
#include "StandInProcess.h"

namespace circuitcast::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Whatever frame this is (not only the one built last), gone with its configuration saved.
void DestroyAndWait(MainFrame* frame) {
  if (!frame) return;
  frame->Destroy();
  PumpUntil([&] { return !wxPendingDelete.Member(frame); }, milliseconds(5000));
}

void Click(RelayControlWindow* window) {
  wxCommandEvent click(wxEVT_BUTTON, window->startStopButton->GetId());
  click.SetEventObject(window->startStopButton);
  window->startStopButton->GetEventHandler()->ProcessEvent(click);
}

std::vector<std::uint8_t> Infos(const TimingHistory& history) {
  const SessionStatusRecord* status;
  const VehicleUpdateRecord* records;
  history.GetNewestSample(status, records);
  const auto* p = reinterpret_cast<const std::uint8_t*>(history.vehicleInfo.data());
  return {p, p + status->vehicleCount * sizeof(VehicleInfoRecord)};
}

std::vector<std::uint8_t> SessionBytes(const TimingHistory& history) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&history.sessionInfo);
  return {p, p + sizeof history.sessionInfo};
}

bool HasValidCars(const MainFrame* frame, std::uint8_t cars) {
  const TimingHistory* h = frame->History();
  return h && h->SampleCount() > 0 && h->Samples()[h->SampleCount() - 1].status.valid == 1 &&
         h->Samples()[h->SampleCount() - 1].status.vehicleCount == cars && h->vehicleInfo.size() >= cars &&
         h->vehicleInfo[cars - 1].driverName[0] != 0;
}

class RelayChain : public FrameFixture {
 protected:
  static constexpr std::uint8_t kCars = 8;

  ~RelayChain() override {
    DestroyAndWait(second);
    second = nullptr;
    DestroyAndWait(frame);
    frame = nullptr;
  }

  // A relay-mode frame started from its control window against `server`.
  TestFrame* StartRelayFrame(std::uint16_t serverPort) {
    TestFrame* relayFrame = MakeFrame({"Circuitcast", "-relay"});
    RelayControlWindow* window = relayFrame->RelayControl();
    window->SetServerText(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(serverPort)));
    window->SetPort(FreePort());
    window->SetMaxConnections(4);
    Click(window);
    // The relay listens once its viewer's connection is made.
    PumpUntil([&] { return relayFrame->Relay() != nullptr; });
    return relayFrame;
  }

  // One step of the chain's polling: the first relay's viewer asks its server,
  // 70 ms later the second's asks the first, 70 ms later the end viewer asks the second.
  void Drive(bool askFirst, bool askEnd) {
    const auto slot = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start_).count() / 70;
    if (slot == lastSlot_) return;
    lastSlot_ = slot;
    if (slot % 3 == 0 && askFirst) FireTimer(frame, ID_DATA_TIMER);
    if (slot % 3 == 1) FireTimer(second, ID_DATA_TIMER);
    if (slot % 3 == 2 && askEnd) end->Request(kUpdateData);
  }

  TestFrame* second = nullptr;
  std::unique_ptr<Downstream> end;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  long long lastSlot_ = -1;
};

TEST_F(RelayChain, PluginToRelayToRelayToViewer) {
  // Practice sessions of 10 s at five times real speed: a new session every 2 s.
  StandInProcess standIn(dir.Path() / "simulator");
  ASSERT_TRUE(standIn.GenerateTrack());
  ASSERT_TRUE(standIn.Start({"--cars", std::to_string(kCars), "--session", "1", "--session-time", "10", "--speed",
                             "5", "--rate", "10"}))
      << standIn.Output();

  frame = StartRelayFrame(standIn.port);
  ASSERT_NE(frame->Relay(), nullptr) << "first relay";
  const std::uint16_t firstPort = frame->RelayPort();
  second = StartRelayFrame(firstPort);
  ASSERT_NE(second->Relay(), nullptr) << "second relay";
  const std::uint16_t secondPort = second->RelayPort();
  ASSERT_NE(firstPort, secondPort);
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));
  ASSERT_TRUE(PumpUntil([&] { return second->Client() && second->Client()->HandshakeDone(); }));
  EXPECT_EQ(frame->Relay()->clientCount, 1);  // the second relay's viewer
  end = std::make_unique<Downstream>(secondPort);
  ASSERT_EQ(end->Handshake(), kHandshakeAccepted);

  // Data and the track outline flow down to the second relay.
  ASSERT_TRUE(PumpUntil(
      [&] {
        Drive(true, false);
        return HasValidCars(second, kCars) && second->Strip().IsReady() && second->Strip().TotalPoints() > 0;
      },
      seconds(60)))
      << "second relay: " << (second->History() ? second->History()->SampleCount() : -1) << " samples, strip "
      << second->Strip().TotalPoints() << " points";

  // The outline at the end of the chain is the one the plug-in built.
  ASSERT_TRUE(end->Request(kTrackstrip));
  TrackStrip received;
  ASSERT_TRUE(PumpUntil([&] {
    while (auto reply = end->Take())
      if (reply->header.type == kTrackstrip) received.ApplyChunk(reply->body.data(), reply->body.size());
    return received.IsReady();
  }));
  const TrackStrip& original = frame->Strip();
  ASSERT_EQ(received.segmentCount, original.segmentCount);
  for (std::int32_t s = 0; s < original.segmentCount; ++s) {
    ASSERT_EQ(received.segments[s].points.size(), original.segments[s].points.size());
    EXPECT_EQ(received.segments[s].kind, original.segments[s].kind);
    EXPECT_EQ(std::memcmp(received.segments[s].points.data(), original.segments[s].points.data(),
                          original.segments[s].points.size() * sizeof(StripPoint)),
              0)
        << "segment " << s;
  }

  // Hold the first relay still once it has a whole sample, let the second catch up.
  ASSERT_TRUE(PumpUntil(
      [&] {
        Drive(true, false);
        return HasValidCars(frame, kCars);
      },
      seconds(20)));
  const std::vector<std::uint8_t> newest = NewestSample(*frame->History());
  ASSERT_TRUE(PumpUntil(
      [&] {
        Drive(false, false);
        return second->History() && NewestSample(*second->History()) == newest &&
               SessionBytes(*second->History()) == SessionBytes(*frame->History()) &&
               Infos(*second->History()) == Infos(*frame->History());
      },
      seconds(20)));
  ASSERT_EQ(NewestSample(*frame->History()), newest) << "the first relay moved on";

  ASSERT_TRUE(end->Request(kUpdateData));
  const auto update = end->Next();
  ASSERT_TRUE(update);
  ASSERT_EQ(update->header.type, kUpdateData);
  EXPECT_EQ(update->body, newest);
  ASSERT_TRUE(end->Request(kSessionInfo));
  const auto session = end->Next();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->body, SessionBytes(*frame->History()));
  ASSERT_TRUE(end->Request(kVehicleInfo));
  const auto infos = end->Next();
  ASSERT_TRUE(infos);
  EXPECT_EQ(infos->body, Infos(*frame->History()));

  // A new session in the stand-in: once the first relay's viewer has been told
  // (its relay's session mark moves), the end viewer hears of it as bit 0.
  const TickCount sessionMark = frame->Relay()->changeMarks.Get(0);
  ASSERT_TRUE(PumpUntil(
      [&] {
        Drive(true, true);
        while (end->Take()) {
        }
        return frame->Relay()->changeMarks.Get(0) != sessionMark;
      },
      seconds(30)));
  bool told = false;
  PumpUntil(
      [&] {
        Drive(true, true);
        while (auto reply = end->Take())
          if (reply->header.changeMask & ChangeBits::kSession) told = true;
        return told;
      },
      seconds(5));
  EXPECT_TRUE(told);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace circuitcast::testing
