/*
 * Fills one ScoringReportV2 whose vehicles pointer aims into the builder's own vector, so the
 * report is usable only while the builder lives, and each SetVehicleCount points it at the array
 * again. The constructor sets fixed session values first and the vehicles last. Tests then edit
 * single fields through Vehicle and Report, and hand the builder itself to anything that takes a
 * const ScoringReportV2&.
 */
#pragma once
// Builds host scoring reports for tests: a session header and as many vehicles
// as asked, each with distinct, recognisable values.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/ScoringReportV2.h"

namespace circuitcast::testing {

class ReportBuilder {
 public:
  explicit ReportBuilder(int vehicles = 20, const std::string& track = "Test Ring") {
    report_ = ScoringReportV2{};
    SetTrack(track);
    report_.sessionNumber = 7;
    report_.currentTime = 120.5f;
    report_.endTime = 3600.0f;
    report_.maxLaps = 12;
    report_.lapDistance = 4321.0f;
    SetVehicleCount(vehicles);
  }

  void SetTrack(const std::string& track) {
    // Zeroing first leaves every byte after a short name NUL; a name as long as the field fills it
    // with no terminator, and a longer one is cut.
    std::memset(report_.trackName, 0, sizeof report_.trackName);
    std::memcpy(report_.trackName, track.data(), std::min(track.size(), sizeof report_.trackName));
  }

  void SetVehicleCount(int n) {
    // Replaces every vehicle, so earlier edits made through Vehicle are lost, and may move the
    // array, which is why the report's pointer is set again below.
    vehicles_.assign(static_cast<std::size_t>(n), VehicleScoringV2{});
    for (int i = 0; i < n; ++i) {
      VehicleScoringV2& v = vehicles_[static_cast<std::size_t>(i)];
      std::snprintf(v.driverName, sizeof v.driverName, "Driver %d", i);
      v.lapsCompleted = static_cast<std::int16_t>(3 + i % 2);
      v.sector = 2;
      v.lapDistance = 100.0f + static_cast<float>(i);
      v.bestLapTime = -1.0f;
      v.lastLapTime = 95.0f + static_cast<float>(i);
      v.lastSector1 = 30.0f;
      v.lastSector2 = 61.0f;
      v.currentSector1 = 31.0f;
      v.currentSector2 = -1.0f;
      v.controller = 1;
      v.place = static_cast<std::uint8_t>(i + 1);
      v.timeBehindLeader = 0.5f * static_cast<float>(i);
      v.position = HostVector3{10.0f * static_cast<float>(i), 1.0f, -5.0f * static_cast<float>(i)};
      v.orientation[0] = HostVector3{1.0f, 0.0f, 0.0f};
      v.orientation[1] = HostVector3{0.0f, 1.0f, 0.0f};
      v.orientation[2] = HostVector3{0.0f, 0.0f, 1.0f};
    }
    report_.vehicleCount = n;
    report_.vehicles = vehicles_.empty() ? nullptr : vehicles_.data();
  }

  VehicleScoringV2& Vehicle(int i) { return vehicles_[static_cast<std::size_t>(i)]; }
  ScoringReportV2& Report() { return report_; }
  operator const ScoringReportV2&() { return report_; }

 private:
  ScoringReportV2 report_;
  std::vector<VehicleScoringV2> vehicles_;
};

}  // namespace circuitcast::testing
