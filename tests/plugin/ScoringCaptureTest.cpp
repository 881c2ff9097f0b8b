#include "ScoringCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "FakeTick.h"
#include "ReportBuilder.h"

namespace circuitcast {
namespace {

using testing::FakeTick;
using testing::ReportBuilder;

// The snapshot's records, copied out under the capture's guard.
struct Records {
  SessionInfoRecord sessionInfo;
  SessionStatusRecord sessionStatus;
  std::vector<VehicleInfoRecord> vehicleInfo;
  std::vector<VehicleUpdateRecord> vehicleUpdates;
  std::uint8_t capacity;
};

// A capture whose builder starts are recorded instead of run.
class ScoringCaptureTest : public ::testing::Test {
 protected:
  ScoringCaptureTest()
      : capture([this](std::shared_ptr<TrackStrip> strip, const std::string& name) {
          builds.push_back(name);
          built.push_back(std::move(strip));
        }) {}

  Records Snapshot() {
    TimingData copy;
    capture.CopyTo(copy);
    return Records{copy.sessionInfo, copy.sessionStatus, copy.vehicleInfo, copy.vehicleUpdates, copy.capacity};
  }
  // Marks stamped after the fixture began, as a change mask of `bits` (by
  // default the original five; the race context's are checked on their own).
  std::uint8_t MarkedSince(TickCount since, std::uint8_t bits = ChangeBits::kAll) {
    std::uint8_t mask = 0;
    for (int bit = 0; bit < ChangeMarks::kCount; ++bit)
      if (TickIsAfter(capture.Marks().Get(bit), since)) mask |= static_cast<std::uint8_t>(1u << bit);
    return mask & bits;
  }

  FakeTick tick{5000};
  std::vector<std::string> builds;
  std::vector<std::shared_ptr<TrackStrip>> built;
  ScoringCapture capture;
};

TEST_F(ScoringCaptureTest, FirstReportFillsTheSnapshotAndStartsOneBuild) {
  ReportBuilder report(20, "Mills Long");
  tick.Advance(10);
  capture.CaptureScoring(report);

  const Records t = Snapshot();
  EXPECT_STREQ(t.sessionInfo.trackName, "Mills Long");
  EXPECT_EQ(t.sessionInfo.sessionNumber, 7);
  EXPECT_FLOAT_EQ(t.sessionInfo.endTime, 3600.0f);
  EXPECT_EQ(t.sessionInfo.maxLaps, 12);
  EXPECT_FLOAT_EQ(t.sessionInfo.lapDistance, 4321.0f);
  EXPECT_EQ(t.sessionStatus.valid, 1);
  EXPECT_FLOAT_EQ(t.sessionStatus.currentTime, 120.5f);
  EXPECT_EQ(t.sessionStatus.vehicleCount, 20);
  EXPECT_EQ(MarkedSince(5000), ChangeBits::kVehicles);

  ASSERT_EQ(builds, std::vector<std::string>{"Mills Long"});
  ASSERT_EQ(capture.CurrentStrip(), built[0]);
  EXPECT_EQ(built[0]->name, "Mills Long");
  EXPECT_FALSE(built[0]->IsReady());
  EXPECT_EQ(capture.ReadyStrip(), nullptr);

  for (int i = 0; i < 20; ++i) {
    const VehicleUpdateRecord& u = t.vehicleUpdates[static_cast<std::size_t>(i)];
    EXPECT_EQ(u.slot, i);
    EXPECT_EQ(t.vehicleInfo[static_cast<std::size_t>(i)].slot, i);
    EXPECT_EQ(std::string(t.vehicleInfo[static_cast<std::size_t>(i)].driverName), "Driver " + std::to_string(i));
    EXPECT_EQ(u.place, i + 1);
    EXPECT_FLOAT_EQ(u.posX, 10.0f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(u.posZ, -5.0f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(u.lapDistance, 100.0f + static_cast<float>(i));
    EXPECT_EQ(u.laps, 3 + i % 2);
    EXPECT_FLOAT_EQ(u.lastLapTime, 95.0f + static_cast<float>(i));
  }
}

TEST_F(ScoringCaptureTest, LaterReportsRefreshOnlyTheLiveFields) {
  ReportBuilder report(20, "Mills Long");
  capture.CaptureScoring(report);
  tick.Advance(10);
  report.SetTrack("Elsewhere");
  report.Report().maxLaps = 99;
  report.Report().currentTime = 130.0f;
  report.Vehicle(4).lapDistance = 777.0f;
  capture.CaptureScoring(report);

  const Records t = Snapshot();
  EXPECT_STREQ(t.sessionInfo.trackName, "Mills Long");
  EXPECT_EQ(t.sessionInfo.maxLaps, 12);
  EXPECT_FLOAT_EQ(t.sessionStatus.currentTime, 130.0f);
  EXPECT_FLOAT_EQ(t.vehicleUpdates[4].lapDistance, 777.0f);
  EXPECT_EQ(MarkedSince(5005), 0);
  EXPECT_EQ(builds.size(), 1u);
}

TEST_F(ScoringCaptureTest, SessionStartAndEndResetTheSessionFields) {
  struct Case {
    bool markChange;
    std::uint8_t mask;
  };
  for (const Case c : {Case{true, ChangeBits::kSession}, Case{false, 0}}) {
    SCOPED_TRACE(c.markChange);
    ReportBuilder report(3, "Mills Long");
    report.Vehicle(1).bestLapTime = 91.0f;
    capture.CaptureScoring(report);
    tick.Advance(10);
    const TickCount before = tick.Now();
    tick.Advance(10);
    capture.ResetSession(c.markChange);

    Records t = Snapshot();
    EXPECT_EQ(t.sessionStatus.valid, 0);
    EXPECT_FLOAT_EQ(t.sessionStatus.bestLapTime, -1.0f);
    EXPECT_EQ(t.sessionStatus.vehicleCount, 3);
    EXPECT_EQ(MarkedSince(before), c.mask);

    // The next report captures the header again; the same track keeps its strip.
    report.Report().maxLaps = 30;
    const std::size_t buildsBefore = builds.size();
    capture.CaptureScoring(report);
    t = Snapshot();
    EXPECT_EQ(t.sessionStatus.valid, 1);
    EXPECT_EQ(t.sessionInfo.maxLaps, 30);
    EXPECT_EQ(builds.size(), buildsBefore);
  }
}

TEST_F(ScoringCaptureTest, ANewTrackReplacesTheStripWhileItsBuilderKeepsTheOld) {
  ReportBuilder report(2, "First");
  capture.CaptureScoring(report);
  std::weak_ptr<TrackStrip> first = built[0];
  capture.ResetSession(true);
  report.SetTrack("Second");
  capture.CaptureScoring(report);

  EXPECT_EQ(builds, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(capture.CurrentStrip()->name, "Second");
  EXPECT_FALSE(first.expired());  // the builder's reference keeps it
  built.erase(built.begin());
  EXPECT_TRUE(first.expired());
}

TEST_F(ScoringCaptureTest, TrackNameFillingAll64BytesIsComparedWhole) {
  const std::string longName(64, 'x');
  ReportBuilder report(1, longName);
  capture.CaptureScoring(report);
  capture.ResetSession(false);
  capture.CaptureScoring(report);
  EXPECT_EQ(builds.size(), 1u);
  EXPECT_EQ(capture.CurrentStrip()->name, longName);
}

TEST_F(ScoringCaptureTest, SessionBestGoesToTheLowestTimeAndTheLaterOfEqualSlots) {
  struct Case {
    std::vector<float> times;
    float best;
    int slot;
  };
  const Case cases[] = {
      {{-1.0f, 91.2f, -1.0f, 90.8f}, 90.8f, 3},
      {{92.0f, 91.0f, 91.0f, 93.0f}, 91.0f, 2},
      {{-1.0f, 0.0f, -1.0f}, -1.0f, 0},
  };
  for (const Case& c : cases) {
    ReportBuilder report(static_cast<int>(c.times.size()));
    for (std::size_t i = 0; i < c.times.size(); ++i) report.Vehicle(static_cast<int>(i)).bestLapTime = c.times[i];
    capture.ResetSession(false);
    capture.CaptureScoring(report);
    const Records t = Snapshot();
    EXPECT_FLOAT_EQ(t.sessionStatus.bestLapTime, c.best);
    if (c.best > 0) {
      EXPECT_EQ(t.sessionStatus.bestLapSlot, c.slot);
    }
  }
}

TEST_F(ScoringCaptureTest, SessionBestNeverGrowsWithinASession) {
  ReportBuilder report(2);
  report.Vehicle(0).bestLapTime = 90.0f;
  capture.CaptureScoring(report);
  report.Vehicle(0).bestLapTime = 95.0f;  // a car left: the remaining best is slower
  capture.CaptureScoring(report);
  EXPECT_FLOAT_EQ(Snapshot().sessionStatus.bestLapTime, 90.0f);
}

TEST_F(ScoringCaptureTest, SectorTimesComeFromTheLastLapOnlyInSectorOne) {
  ReportBuilder report(1);
  VehicleScoringV2& v = report.Vehicle(0);
  v.lastSector1 = 30.0f;
  v.lastSector2 = 61.0f;
  v.currentSector1 = 31.5f;
  v.currentSector2 = 62.5f;
  struct Case {
    std::int8_t sector;
    float s1, s2;
  };
  for (const Case c : {Case{1, 30.0f, 61.0f}, Case{2, 31.5f, 62.5f}, Case{0, 31.5f, 62.5f}}) {
    v.sector = c.sector;
    capture.CaptureScoring(report);
    const Records t = Snapshot();
    EXPECT_FLOAT_EQ(t.vehicleUpdates[0].sector1, c.s1) << int{c.sector};
    EXPECT_FLOAT_EQ(t.vehicleUpdates[0].sector2, c.s2) << int{c.sector};
  }
}

TEST_F(ScoringCaptureTest, FlagsPackSectorFinishPitsAndComputer) {
  struct Case {
    std::int8_t sector, finish;
    bool inPits;
    std::int8_t controller;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {2, 3, true, 1, 0x3E},   // pit lane, computer, disqualified, sector 2
      {1, 0, false, 0, 0x01},  // the player on track
      {0, 1, false, 2, 0x04},  // a remote driver who finished
      {2, 2, true, 3, 0x1A},   // a replayed car is not computer-driven here
  };
  for (const Case& c : cases) {
    ReportBuilder report(1);
    report.Vehicle(0).sector = c.sector;
    report.Vehicle(0).finishStatus = c.finish;
    report.Vehicle(0).inPits = c.inPits;
    report.Vehicle(0).controller = c.controller;
    capture.CaptureScoring(report);
    EXPECT_EQ(Snapshot().vehicleUpdates[0].flags, c.flags);
  }
}

TEST_F(ScoringCaptureTest, HeadingIsTheAngleOfTheOrientationRows) {
  ReportBuilder report(1);
  const double angle = 0.75;
  report.Vehicle(0).orientation[0] = HostVector3{static_cast<float>(std::cos(angle)), 0.0f, 0.0f};
  report.Vehicle(0).orientation[2] = HostVector3{static_cast<float>(std::sin(angle)), 0.0f, 0.0f};
  capture.CaptureScoring(report);
  EXPECT_NEAR(Snapshot().vehicleUpdates[0].heading, angle, 1e-6);
}

TEST_F(ScoringCaptureTest, VehicleCountsBeyondTheSnapshotAreBounded) {
  struct Case {
    int reported;
    bool withArray;
    int kept;
  };
  for (const Case c : {Case{0, true, 0}, Case{300, true, 255}, Case{-4, true, 0}, Case{5, false, 0}}) {
    ReportBuilder report(c.reported > 0 ? c.reported : 0);
    report.Report().vehicleCount = c.reported;
    if (!c.withArray) report.Report().vehicles = nullptr;
    capture.CaptureScoring(report);
    const Records t = Snapshot();
    EXPECT_EQ(t.sessionStatus.vehicleCount, c.kept) << c.reported;
    EXPECT_EQ(t.sessionStatus.valid, 1);
    EXPECT_GE(t.capacity, t.sessionStatus.vehicleCount);
  }
}

TEST_F(ScoringCaptureTest, AChangedVehicleCountStampsTheVehicleMark) {
  ReportBuilder report(5);
  capture.CaptureScoring(report);
  tick.Advance(10);
  const TickCount before = tick.Now();
  tick.Advance(10);
  report.SetVehicleCount(6);
  capture.CaptureScoring(report);
  EXPECT_EQ(MarkedSince(before), ChangeBits::kVehicles);
  EXPECT_EQ(Snapshot().sessionStatus.vehicleCount, 6);
}

}  // namespace
}  // namespace circuitcast
