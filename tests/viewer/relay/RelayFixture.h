#pragma once
// A relay-mode main frame whose own client is connected to a scripted server,
// so each test decides exactly what the relay's viewer holds; the relay runs on
// a free port and is reached by downstream viewers in this process.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FrameFixture.h"
#include "RelayControlWindow.h"
#include "ResultsClient.h"
#include "ResultsRelay.h"
#include "ScriptedServer.h"
#include "TimingHistory.h"

namespace circuitcast::testing {

/// A port nothing listens on right now.
inline std::uint16_t FreePort() {
  ScriptedServer probe;
  return probe.Port();
}

class RelayFixture : public FrameFixture {
 protected:
  /// Builds the relay-mode frame, connects it to `upstream` and completes the handshake.
  void ConnectRelayFrame() {
    frame = MakeFrame({"Circuitcast", "-relay"});
    ASSERT_NE(frame->RelayControl(), nullptr);
    frame->ConnectToServer(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(upstream.Port())));
    ASSERT_NE(frame->Client(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return upstream.RequestCount() >= 1; }));
    ASSERT_TRUE(upstream.Send(HandshakeReply(1, 0)));
    ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));
  }

  /// One UpdateData of `cars` cars at `time` seconds (with `mask`), then their
  /// identities; returns once the frame's history holds both.
  void Feed(std::uint8_t cars, float time, std::uint8_t mask = 0) {
    ASSERT_TRUE(upstream.Send(UpdateDataReply(Status(time, cars), Cars(cars), mask)));
    ASSERT_TRUE(PumpUntil([&] {
      return frame->History() && frame->History()->SampleCount() > 0 &&
             frame->History()->Samples()[frame->History()->SampleCount() - 1].status.currentTime == time;
    }));
    if (cars == 0) return;
    ASSERT_TRUE(upstream.Send(VehicleInfoReply(cars)));
    ASSERT_TRUE(PumpUntil([&] { return frame->History()->vehicleInfo[cars - 1].driverName[0] != 0; }));
  }

  /// A session header, then one sample of `cars` cars.
  void FeedSession(std::uint8_t cars, float time = 100.0f) {
    ASSERT_TRUE(upstream.Send(SessionInfoReply(Session("Relay Test Track"))));
    ASSERT_TRUE(PumpUntil([&] {
      return frame->History() && std::string(frame->History()->sessionInfo.trackName) == "Relay Test Track";
    }));
    Feed(cars, time);
  }

  /// Starts the relay from the frame on a free port with connection limit `limit`.
  void StartRelay(std::uint16_t limit = 25) {
    frame->RelayControl()->SetPort(FreePort());
    frame->RelayControl()->SetMaxConnections(limit);
    frame->StartRelayServer();
    ASSERT_NE(frame->Relay(), nullptr);
    ASSERT_TRUE(frame->Relay()->listening);
  }

  /// Runs events until the relay counts `n` connections.
  bool CountReaches(int n) {
    return PumpUntil([&] { return frame->Relay() && frame->Relay()->clientCount == n; });
  }

  ScriptedServer upstream;
};

}  // namespace circuitcast::testing
