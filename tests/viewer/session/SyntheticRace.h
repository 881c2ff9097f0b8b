#pragma once
// A short race written to a recording file for the replay tests: three cars on
// a 1000 m lap, one sample a second from 10 s to 130 s, faster cars starting
// further back, so the order changes at known times (the first order
// Alice, Bob, Cara; Cara passes Bob at 35 s and Alice at 40 s, Bob passes
// Alice at 47.5 s), with lap times as laps end and a round outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "RecordingWriter.h"
#include "TrackStrip.h"

namespace circuitcast::testing {

class SyntheticRace {
 public:
  static constexpr double kFirst = 10.0;
  static constexpr double kLast = 130.0;
  static constexpr float kLap = 1000.0f;
  static constexpr std::array<const char*, 3> kNames = {"Alice Ace", "Bob Brake", "Cara Curb"};

  /// Metres car `c` has covered at session time `t`.
  static double Distance(int c, double t) {
    static constexpr std::array<double, 3> kStart = {300.0, 150.0, 0.0};
    static constexpr std::array<double, 3> kSpeed = {40.0, 44.0, 50.0};
    return kStart[c] + kSpeed[c] * (t - kFirst);
  }

  /// World (x, z) of car `c` at session time `t`: on a circle of 150 m radius.
  static StripPoint Position(int c, double t) {
    const double angle = 2.0 * std::numbers::pi * std::fmod(Distance(c, t), static_cast<double>(kLap)) / kLap;
    return {static_cast<float>(150.0 * std::cos(angle)), static_cast<float>(150.0 * std::sin(angle))};
  }

  /// Driver names in race order at session time `t` (whole seconds: a sample's time).
  static std::vector<std::string> Order(double t) {
    std::vector<int> cars = {0, 1, 2};
    std::stable_sort(cars.begin(), cars.end(), [t](int a, int b) { return Distance(a, t) > Distance(b, t); });
    std::vector<std::string> names;
    for (int c : cars) names.emplace_back(kNames[c]);
    return names;
  }

  /// Writes the race to `path`; the test fails when it cannot.
  static void Write(const std::string& path) {
    SessionInfoRecord header{};
    std::strcpy(header.trackName, "Replay Ring");
    header.sessionNumber = 7;
    header.endTime = 600.0f;
    header.maxLaps = 10;
    header.lapDistance = kLap;
    std::string error;
    auto writer = RecordingWriter::Create(path, header, 1765912345000, error);
    ASSERT_TRUE(writer) << error;
    std::vector<VehicleInfoRecord> identities(3);
    for (int c = 0; c < 3; ++c) {
      identities[c].slot = static_cast<std::uint8_t>(c);
      std::memcpy(identities[c].driverName, kNames[c], std::strlen(kNames[c]));  // shorter than the field
    }
    for (double t = kFirst; t <= kLast; t += 1.0) {
      RecordedSample sample;
      sample.receivedMs = 1765912345000 + static_cast<std::int64_t>(t * 1000.0);
      sample.status.valid = 1;
      sample.status.currentTime = static_cast<float>(t);
      sample.status.vehicleCount = 3;
      sample.status.bestLapTime = -1.0f;
      const std::vector<std::string> order = Order(t);
      const double leader = Distance(static_cast<int>(std::find(std::begin(kNames), std::end(kNames), order[0]) -
                                                      std::begin(kNames)),
                                     t);
      for (int c = 0; c < 3; ++c) {
        VehicleUpdateRecord r{};
        const double covered = Distance(c, t);
        r.slot = static_cast<std::uint8_t>(c);
        r.flags = VehicleFlags::Make(1, 0, false, false);
        r.laps = static_cast<std::int16_t>(covered / kLap);
        r.lapDistance = static_cast<float>(std::fmod(covered, static_cast<double>(kLap)));
        r.place = static_cast<std::uint8_t>(std::find(order.begin(), order.end(), kNames[c]) - order.begin() + 1);
        r.timeBehindLeader = static_cast<float>((leader - covered) / 45.0);
        const double angle = 2.0 * std::numbers::pi * r.lapDistance / kLap;
        r.posX = Position(c, t).x;
        r.posZ = Position(c, t).z;
        r.heading = static_cast<float>(angle + std::numbers::pi / 2.0);
        if (r.laps > 0) r.lastLapTime = r.bestLapTime = static_cast<float>(kLap / (40.0 + 4.0 * c));
        sample.records.push_back(r);
      }
      ASSERT_TRUE(writer->Append(sample, identities)) << writer->Error();
    }
    // Segment 0 the wider drivable area, segment 1 the road the map fills.
    TrackStrip strip;
    strip.SetName("Replay Ring");
    strip.SetSegmentCount(2);
    for (int segment = 0; segment < 2; ++segment) {
      const double inner = segment == 0 ? 130.0 : 140.0;
      const double outer = segment == 0 ? 170.0 : 160.0;
      std::vector<StripPoint> points;
      for (int k = 0; k <= 36; ++k) {
        const double angle = 2.0 * std::numbers::pi * (k % 36) / 36.0;
        points.push_back({static_cast<float>(inner * std::cos(angle)), static_cast<float>(inner * std::sin(angle))});
        points.push_back({static_cast<float>(outer * std::cos(angle)), static_cast<float>(outer * std::sin(angle))});
      }
      strip.segments[segment].Resize(static_cast<std::int32_t>(points.size()));
      strip.segments[segment].points = points;
    }
    strip.ComputeBounds();
    ASSERT_TRUE(writer->StoreTrack(strip)) << writer->Error();
    writer->Close();
  }
};

}  // namespace circuitcast::testing
