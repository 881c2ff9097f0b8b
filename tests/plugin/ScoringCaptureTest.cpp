/*
 * Drives ScoringCapture with ReportBuilder reports through CaptureScoring and ResetSession, then
 * reads the results back as copies: CopyTo for the snapshot records, CopyContextTo for the race
 * context, and the change marks through MarkedSince. The fixture's FakeTick starts at 5000 and
 * tests advance it by hand, so taking tick.Now() between two calls shows exactly which marks the
 * later call stamped. Track-strip builds are recorded rather than run, so tests can count builds
 * and control how long the builder's reference to a strip lasts.
 */
#include "ScoringCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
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
  // Checked against sessionStatus.vehicleCount: whatever count the capture keeps must fit within
  // it.
  std::uint8_t capacity;
};

// A capture whose builder starts are recorded instead of run.
class ScoringCaptureTest : public ::testing::Test {
 protected:
  // The capture gets a builder callback that only records the track name and keeps the strip;
  // holding the shared_ptr in built plays the part of the running builder's reference.
  ScoringCaptureTest()
      : capture([this](std::shared_ptr<TrackStrip> strip, const std::string& name) {
          builds.push_back(name);
          built.push_back(std::move(strip));
        }) {}

  // Returns plain copies, so assertions run on values that later captures cannot change.
  Records Snapshot() {
    TimingData copy;
    capture.CopyTo(copy);
    return Records{copy.sessionInfo, copy.sessionStatus, copy.vehicleInfo, copy.vehicleUpdates, copy.capacity};
  }
  // Marks stamped after the fixture began, as a change mask of `bits` (by
  // default the original five; the race context's are checked on their own).
  std::uint8_t MarkedSince(TickCount since, std::uint8_t bits = ChangeBits::kAll) {
    // Each bit whose mark TickIsAfter `since` is set, so tests pick `since` between the two calls
    // they want to separate; callers pass 0xFF to include the race-context bits.
    std::uint8_t mask = 0;
    for (int bit = 0; bit < ChangeMarks::kCount; ++bit)
      if (TickIsAfter(capture.Marks().Get(bit), since)) mask |= static_cast<std::uint8_t>(1u << bit);
    return mask & bits;
  }

  // Starts at 5000, the `since` the first test checks against; tests move it with Advance so the
  // stamps of separate calls differ.
  FakeTick tick{5000};
  std::vector<std::string> builds;
  std::vector<std::shared_ptr<TrackStrip>> built;
  // Declared after builds and built, so both vectors are constructed before the callback that
  // writes to them is handed to the capture.
  ScoringCapture capture;
};

TEST_F(ScoringCaptureTest, FirstReportFillsTheSnapshotAndStartsOneBuild) {
  ReportBuilder report(20, "Mills Long");
  // Moved to 5010 first, so the marks this capture stamps come after the 5000 checked below.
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
  // Among the default five bits, the first report stamps only the vehicle bit.
  EXPECT_EQ(MarkedSince(5000), ChangeBits::kVehicles);

  ASSERT_EQ(builds, std::vector<std::string>{"Mills Long"});
  // The strip handed to the builder is the capture's current one; nothing runs the recorded build,
  // so it stays not ready and no ready strip is offered.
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
  // The first capture stamped at 5000 and this one at 5010; checking since 5005 isolates the
  // second call, which must stamp none of the five bits even though the track name and lap limit
  // differ.
  tick.Advance(10);
  report.SetTrack("Elsewhere");
  report.Report().maxLaps = 99;
  report.Report().currentTime = 130.0f;
  report.Vehicle(4).lapDistance = 777.0f;
  capture.CaptureScoring(report);

  const Records t = Snapshot();
  // Header fields keep the first report's values; only current time and vehicle fields follow the
  // new report.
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
  // Runs twice on the same capture: with markChange the reset stamps the session bit, without it
  // nothing, and the second round's first capture is the same track, so it starts no build either.
  for (const Case c : {Case{true, ChangeBits::kSession}, Case{false, 0}}) {
    SCOPED_TRACE(c.markChange);
    ReportBuilder report(3, "Mills Long");
    // A set best lap makes the reset's clearing of the session best to -1 visible.
    report.Vehicle(1).bestLapTime = 91.0f;
    capture.CaptureScoring(report);
    tick.Advance(10);
    // `before` lies between the capture's stamps and the reset's, so only the reset is measured.
    const TickCount before = tick.Now();
    tick.Advance(10);
    capture.ResetSession(c.markChange);

    Records t = Snapshot();
    EXPECT_EQ(t.sessionStatus.valid, 0);
    EXPECT_FLOAT_EQ(t.sessionStatus.bestLapTime, -1.0f);
    // The reset clears validity and the best lap but keeps the vehicle count.
    EXPECT_EQ(t.sessionStatus.vehicleCount, 3);
    EXPECT_EQ(MarkedSince(before), c.mask);

    // The next report captures the header again; the same track keeps its strip.
    report.Report().maxLaps = 30;
    // This first report after a reset is read into the header again (maxLaps becomes 30), yet it
    // starts no build for an unchanged track.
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
  // Watches the first strip without owning it, so expiry shows when its last owner lets go.
  std::weak_ptr<TrackStrip> first = built[0];
  capture.ResetSession(true);
  report.SetTrack("Second");
  capture.CaptureScoring(report);

  EXPECT_EQ(builds, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(capture.CurrentStrip()->name, "Second");
  EXPECT_FALSE(first.expired());  // the builder's reference keeps it
  // built[0] stands for the first builder; once it is dropped the strip expires, which shows the
  // capture kept no reference to the old strip after switching tracks.
  built.erase(built.begin());
  EXPECT_TRUE(first.expired());
}

TEST_F(ScoringCaptureTest, TrackNameFillingAll64BytesIsComparedWhole) {
  // ReportBuilder copies all 64 bytes with no NUL after them; the capture must compare the whole
  // field to start no second build after the reset, and the strip's name must be exactly those 64
  // characters.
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
  // Cases: the lowest positive time, 90.8, is in slot 3; a tie at 91.0 in slots 1 and 2 goes to
  // slot 2; only -1 and 0 leave the best at -1, so times not above zero are skipped.
  const Case cases[] = {
      {{-1.0f, 91.2f, -1.0f, 90.8f}, 90.8f, 3},
      {{92.0f, 91.0f, 91.0f, 93.0f}, 91.0f, 2},
      {{-1.0f, 0.0f, -1.0f}, -1.0f, 0},
  };
  for (const Case& c : cases) {
    ReportBuilder report(static_cast<int>(c.times.size()));
    for (std::size_t i = 0; i < c.times.size(); ++i) report.Vehicle(static_cast<int>(i)).bestLapTime = c.times[i];
    // Resetting before each case keeps the previous case's faster best from carrying over, since
    // the best never grows within a session.
    capture.ResetSession(false);
    capture.CaptureScoring(report);
    const Records t = Snapshot();
    EXPECT_FLOAT_EQ(t.sessionStatus.bestLapTime, c.best);
    // With no valid best lap, the slot is not checked.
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
  // A reference into the builder's vector; it stays valid because the vehicle count never changes
  // here.
  VehicleScoringV2& v = report.Vehicle(0);
  v.lastSector1 = 30.0f;
  v.lastSector2 = 61.0f;
  v.currentSector1 = 31.5f;
  v.currentSector2 = 62.5f;
  struct Case {
    std::int8_t sector;
    float s1, s2;
  };
  // Sector 1 takes both times from the last lap; sector 2 and sector 0 take them from the current
  // lap.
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
  // Each case is a new one-car report, so the packed byte depends only on that case's four fields.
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
  // Rows 0 and 2 carry the cosine and sine of the angle in their x entries and zero elsewhere, so
  // the expected heading is the angle itself.
  report.Vehicle(0).orientation[0] = HostVector3{static_cast<float>(std::cos(angle)), 0.0f, 0.0f};
  report.Vehicle(0).orientation[2] = HostVector3{static_cast<float>(std::sin(angle)), 0.0f, 0.0f};
  capture.CaptureScoring(report);
  EXPECT_NEAR(Snapshot().vehicleUpdates[0].heading, angle, 1e-6);

  // Headings are worked out when the snapshot is read: reports captured
  // unread in between never leave an older heading behind.
  for (const double later : {-2.5, 1.25, 3.0}) {
    // The angles stay inside -pi..pi, so each is expected back unwrapped; only the last one, 3.0,
    // is read.
    report.Vehicle(0).orientation[0] = HostVector3{static_cast<float>(std::cos(later)), 0.0f, 0.0f};
    report.Vehicle(0).orientation[2] = HostVector3{static_cast<float>(std::sin(later)), 0.0f, 0.0f};
    capture.CaptureScoring(report);
  }
  EXPECT_NEAR(Snapshot().vehicleUpdates[0].heading, 3.0, 1e-6);
  // A second read gives the same heading, so working it out on read leaves the snapshot unchanged.
  EXPECT_NEAR(Snapshot().vehicleUpdates[0].heading, 3.0, 1e-6);
}

TEST_F(ScoringCaptureTest, VehicleCountsBeyondTheSnapshotAreBounded) {
  struct Case {
    int reported;
    bool withArray;
    int kept;
  };
  // 300 is cut to 255, -4 and 0 keep no cars, and a count of 5 with no array keeps none; each case
  // still marks the session valid.
  for (const Case c : {Case{0, true, 0}, Case{300, true, 255}, Case{-4, true, 0}, Case{5, false, 0}}) {
    // The builder never gets a negative count; the raw value is written over its count on the next
    // line.
    ReportBuilder report(c.reported > 0 ? c.reported : 0);
    report.Report().vehicleCount = c.reported;
    if (!c.withArray) report.Report().vehicles = nullptr;
    capture.CaptureScoring(report);
    const Records t = Snapshot();
    EXPECT_EQ(t.sessionStatus.vehicleCount, c.kept) << c.reported;
    EXPECT_EQ(t.sessionStatus.valid, 1);
    // capacity is checked against what was kept, not against what was reported.
    EXPECT_GE(t.capacity, t.sessionStatus.vehicleCount);
  }
}

TEST_F(ScoringCaptureTest, AChangedVehicleCountStampsTheVehicleMark) {
  ReportBuilder report(5);
  capture.CaptureScoring(report);
  tick.Advance(10);
  // `before` separates the first capture from the one with six cars.
  const TickCount before = tick.Now();
  tick.Advance(10);
  report.SetVehicleCount(6);
  capture.CaptureScoring(report);
  EXPECT_EQ(MarkedSince(before), ChangeBits::kVehicles);
  EXPECT_EQ(Snapshot().sessionStatus.vehicleCount, 6);
}

// ---- Race context -------------------------------------------------------------

RaceContext ContextOf(ScoringCapture& capture) {
  RaceContext copy;
  capture.CopyContextTo(copy);
  return copy;
}

// Every session field, in range and out of it: values pass through untouched,
// and the host's sector flags arrive in track order (host index 0 is the last sector).
TEST_F(ScoringCaptureTest, SessionContextPassesEveryFieldThrough) {
  struct Case {
    const char* name;
    std::int8_t phase, yellow;
    // Host order is last sector first: host index 0 lands in sector 3, host 1 in sector 1 and host
    // 2 in sector 2, as the LastSectorYellow and AllSectorsOddValues cases show.
    std::int8_t hostSectors[3];
    std::int8_t trackSectors[3];  // sector 1, 2, 3
    std::uint8_t startLight, redLights;
    float rain, cloud, air, track, onPath, offPath;
  };
  // The out-of-range and negative cases show the values are neither clamped nor rejected.
  const Case cases[] = {
      {"Green", 5, 0, {0, 0, 0}, {0, 0, 0}, 0, 5, 0.0f, 0.1f, 21.0f, 30.5f, 0.0f, 0.0f},
      {"FullCourseYellow", 6, 2, {0, 1, 0}, {1, 0, 0}, 0, 5, 0.4f, 0.9f, 15.5f, 19.0f, 0.3f, 0.6f},
      {"LastSectorYellow", 5, 0, {1, 0, 0}, {0, 0, 1}, 0, 5, 0.0f, 0.0f, 20.0f, 25.0f, 0.0f, 0.0f},
      {"AllSectorsOddValues", 5, 0, {-3, 7, 127}, {7, 127, -3}, 0, 5, 0.0f, 0.0f, 20.0f, 25.0f, 0.0f, 0.0f},
      {"Countdown", 4, -1, {0, 0, 0}, {0, 0, 0}, 3, 5, 0.0f, 0.0f, 12.0f, 14.0f, 0.0f, 0.0f},
      {"OutOfRange", 42, 99, {0, 0, 0}, {0, 0, 0}, 255, 0, -1.0f, 7.0f, -40.0f, 80.0f, 2.0f, -0.5f},
      {"NegativePhase", -7, -100, {0, 0, 0}, {0, 0, 0}, 0, 255, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportBuilder report(4);
    ScoringSessionState& st = report.Report().state;
    st.gamePhase = c.phase;
    st.yellowFlagState = c.yellow;
    // All three host bytes are overwritten, so no builder default is left in the flags.
    std::memcpy(st.sectorFlags, c.hostSectors, 3);
    st.startLight = c.startLight;
    st.redLights = c.redLights;
    st.rain = c.rain;
    st.cloudDarkness = c.cloud;
    st.ambientTemperature = c.air;
    st.trackTemperature = c.track;
    st.onPathWetness = c.onPath;
    st.offPathWetness = c.offPath;
    capture.CaptureScoring(report);
    const SessionContextRecord r = ContextOf(capture).session;
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.gamePhase, c.phase);
    EXPECT_EQ(r.yellowFlagState, c.yellow);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.sectorYellow[k], c.trackSectors[k]) << "sector " << k + 1;
    EXPECT_EQ(r.startLight, c.startLight);
    EXPECT_EQ(r.redLights, c.redLights);
    // Exact float equality: the weather values must arrive unconverted.
    EXPECT_EQ(r.rain, c.rain);
    EXPECT_EQ(r.cloudDarkness, c.cloud);
    EXPECT_EQ(r.ambientTemperature, c.air);
    EXPECT_EQ(r.trackTemperature, c.track);
    EXPECT_EQ(r.onPathWetness, c.onPath);
    EXPECT_EQ(r.offPathWetness, c.offPath);
  }
}

// Names are copied as bytes, whole: a name filling its field keeps all of it
// and no byte is read or lost past it; counts pass through, negative ones too.
TEST_F(ScoringCaptureTest, CarContextCopiesNamesOfAnyBytesAndCounts) {
  struct Case {
    const char* name;
    std::string vehicleClass;  // up to 32 bytes
    std::string vehicle;       // up to 64 bytes
    std::int16_t stops, penalties;
  };
  const Case cases[] = {
      {"Plain", "GT3", "Porsche 911 GT3 R", 1, 0},
      {"ClassFillsAll32Bytes", std::string(32, 'L'), "Long class", 0, 2},
      {"VehicleFillsAll64Bytes", "LMP2", std::string(64, 'V'), 3, 1},
      {"Latin1AndControlBytes", std::string("Cat\xe9gorie\x01\x7f"), std::string("\xff\xfe\x80 car"), 0, 0},
      {"NulInsideKeepsTheRest", std::string("A\0B", 3), std::string("X\0Y", 3), -1, -32768},
      {"Empty", "", "", 32767, 255},
  };
  // One car per case, so each case's names sit in their own slot i.
  ReportBuilder report(static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    VehicleScoringV2& v = report.Vehicle(static_cast<int>(i));
    // Zeroing both fields first makes the bytes after a short name known, so the whole-field
    // memcmp below compares defined contents.
    std::memset(v.vehicleClass, 0, sizeof v.vehicleClass);
    std::memset(v.vehicleName, 0, sizeof v.vehicleName);
    // Copies the string's bytes exactly, embedded NULs included; at 32 or 64 bytes, no terminator
    // follows.
    std::memcpy(v.vehicleClass, cases[i].vehicleClass.data(), cases[i].vehicleClass.size());
    std::memcpy(v.vehicleName, cases[i].vehicle.data(), cases[i].vehicle.size());
    v.pitStops = cases[i].stops;
    v.penalties = cases[i].penalties;
  }
  capture.CaptureScoring(report);
  const RaceContext race = ContextOf(capture);
  ASSERT_EQ(race.vehicles.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const VehicleContextRecord& c = race.vehicles[i];
    EXPECT_EQ(c.slot, i);
    // The whole 32 and 64 bytes are compared, so bytes after an embedded NUL must be copied too.
    EXPECT_EQ(0, std::memcmp(c.vehicleClass, report.Vehicle(static_cast<int>(i)).vehicleClass, 32));
    EXPECT_EQ(0, std::memcmp(c.vehicleName, report.Vehicle(static_cast<int>(i)).vehicleName, 64));
    // Copied out first: the records are packed, and a check binds a reference.
    const std::int16_t stops = c.pitStops, penalties = c.penalties;
    EXPECT_EQ(stops, cases[i].stops);
    EXPECT_EQ(penalties, cases[i].penalties);
  }
}

TEST_F(ScoringCaptureTest, A255CarFieldHasContextForEveryCarAndNoMore) {
  ReportBuilder report(300);
  // Class names repeat every four cars and stops follow the index, so a shifted or repeated slot
  // would show.
  for (int i = 0; i < 300; ++i) {
    std::snprintf(report.Vehicle(i).vehicleClass, 32, "Class %d", i % 4);
    report.Vehicle(i).pitStops = static_cast<std::int16_t>(i);
  }
  capture.CaptureScoring(report);
  const RaceContext race = ContextOf(capture);
  // Cars 255 to 299 get no context record.
  ASSERT_EQ(race.vehicles.size(), 255u);
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(race.vehicles[static_cast<std::size_t>(i)].slot, i);
    const std::int16_t stops = race.vehicles[static_cast<std::size_t>(i)].pitStops;  // packed: copied out
    EXPECT_EQ(stops, i);
    EXPECT_EQ(std::string(race.vehicles[static_cast<std::size_t>(i)].vehicleClass), "Class " + std::to_string(i % 4));
  }
}

// Each kind of change stamps its own bit, and a report that changes nothing stamps none.
TEST_F(ScoringCaptureTest, ContextChangesStampTheirOwnMarks) {
  struct Case {
    const char* name;
    std::function<void(ReportBuilder&)> change;
    std::uint8_t marked;
  };
  // Captured by reference: EmptyResultsText rewrites it to a lone newline, which yields no message
  // and so stamps nothing.
  std::string line = "Car 3 retired";
  const Case cases[] = {
      {"Nothing", [](ReportBuilder&) {}, 0},
      {"PitStop", [](ReportBuilder& r) { r.Vehicle(2).pitStops = 1; }, ChangeBits::kVehicleContext},
      {"Penalty", [](ReportBuilder& r) { r.Vehicle(0).penalties = 1; }, ChangeBits::kVehicleContext},
      {"Class", [](ReportBuilder& r) { r.Vehicle(1).vehicleClass[0] = 'X'; }, ChangeBits::kVehicleContext},
      {"LastByteOfVehicleName", [](ReportBuilder& r) { r.Vehicle(1).vehicleName[63] = 'Z'; },
       ChangeBits::kVehicleContext},
      {"Phase", [](ReportBuilder& r) { r.Report().state.gamePhase = 6; }, ChangeBits::kSessionContext},
      {"SectorYellow", [](ReportBuilder& r) { r.Report().state.sectorFlags[2] = 1; }, ChangeBits::kSessionContext},
      {"Rain", [](ReportBuilder& r) { r.Report().state.rain = 0.2f; }, ChangeBits::kSessionContext},
      {"OffPathWetness", [](ReportBuilder& r) { r.Report().state.offPathWetness = 0.2f; },
       ChangeBits::kSessionContext},
      {"ResultsLine", [&line](ReportBuilder& r) { r.Report().resultsText = line.data(); }, ChangeBits::kRaceControl},
      {"EmptyResultsText", [&line](ReportBuilder& r) { line = "\n"; r.Report().resultsText = line.data(); }, 0},
      {"MoreCars", [](ReportBuilder& r) { r.SetVehicleCount(5); },
       ChangeBits::kVehicles | ChangeBits::kVehicleContext},
  };
  // Every case starts from a fresh four-car report on the same capture; its first capture absorbs
  // whatever the previous case changed, and `before` keeps those stamps out of the check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportBuilder report(4);
    capture.CaptureScoring(report);
    tick.Advance(10);
    const TickCount before = tick.Now();
    tick.Advance(10);
    c.change(report);
    capture.CaptureScoring(report);
    // 0xFF takes in the race-context bits as well as the default five.
    EXPECT_EQ(MarkedSince(before, 0xFF), c.marked);
    tick.Advance(10);
  }
}

TEST_F(ScoringCaptureTest, SessionResetInvalidatesTheContextButKeepsMessages) {
  ReportBuilder report(2);
  // One message is queued before the reset, so its survival can be checked.
  std::string text = "Green flag\n";
  report.Report().resultsText = text.data();
  capture.CaptureScoring(report);
  tick.Advance(10);
  const TickCount before = tick.Now();
  tick.Advance(10);
  capture.ResetSession(false);
  const RaceContext race = ContextOf(capture);
  EXPECT_EQ(race.session.valid, 0);
  ASSERT_EQ(race.messages.size(), 1u);
  // A reset without markChange stamps only the session-context bit.
  EXPECT_EQ(MarkedSince(before, 0xFF), ChangeBits::kSessionContext);
}

// The results stream: its lines become messages stamped with the report's
// session time; an unterminated or endless text is read only up to the bound.
TEST_F(ScoringCaptureTest, ResultsStreamLinesBecomeBoundedMessages) {
  std::string manyLines;
  for (int k = 0; k < 20; ++k) manyLines += "line " + std::to_string(k) + "\n";
  struct Case {
    const char* name;
    std::string text;  // the host's bytes, NUL added unless unterminated
    bool terminated;
    std::vector<std::string> messages;
  };
  // Twenty lines are sent, but only the first sixteen are expected back.
  std::vector<std::string> sixteen;
  for (int k = 0; k < 16; ++k) sixteen.push_back("line " + std::to_string(k));
  // Carriage returns and blank lines are dropped and lines past 200 bytes are cut to 200. Both
  // unterminated texts are exactly 4096 bytes (4091 + 1 + 4), the bound these cases are built on;
  // the last one shows that a line ending right at the bound still becomes a message.
  const Case cases[] = {
      {"TwoLines", "Green flag\nCar 7 pits\n", true, {"Green flag", "Car 7 pits"}},
      {"NoFinalNewline", "Chequered flag", true, {"Chequered flag"}},
      {"CrLfAndBlankLines", "\r\nA\r\n\n\nB\r\n", true, {"A", "B"}},
      {"Empty", "", true, {}},
      {"LongLineIsCut", std::string(500, 'w') + "\nnext", true, {std::string(200, 'w'), "next"}},
      {"TooManyLines", manyLines, true, sixteen},
      {"UnterminatedAtTheBound", std::string(4096, 'u'), false, {std::string(200, 'u')}},
      {"UnterminatedLinesAtTheBound", std::string(4091, 'a') + "\nbcde", false, {std::string(200, 'a'), "bcde"}},
  };
  float time = 100.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Its own heap block of exactly the text's size, so a read past it is caught by the sanitizer.
    std::unique_ptr<char[]> host(new char[c.text.size() + (c.terminated ? 1 : 0)]);
    std::memcpy(host.get(), c.text.data(), c.text.size());
    if (c.terminated) host[c.text.size()] = '\0';
    ReportBuilder report(1);
    report.Report().currentTime = time;
    report.Report().resultsText = host.get();
    // Messages from earlier cases stay in the context, so only sequence numbers from `first` on
    // belong to this case.
    const std::uint32_t first = ContextOf(capture).nextSequence;
    capture.CaptureScoring(report);
    const RaceContext race = ContextOf(capture);
    std::vector<std::string> got;
    for (const RaceControlMessage& m : race.messages) {
      if (m.sequence < first) continue;
      got.push_back(m.text);
      // Each message carries the report's currentTime, which changes per case, so a stale message
      // would show.
      EXPECT_EQ(m.sessionTime, time);
    }
    EXPECT_EQ(got, c.messages);
    // One sequence number is used for each message kept, none for dropped or empty lines.
    EXPECT_EQ(race.nextSequence - first, c.messages.size());
    time += 1.0f;
  }
}

// No text: nothing added (most reports carry none).
TEST_F(ScoringCaptureTest, NoResultsTextAddsNothing) {
  ReportBuilder report(1);
  // A null pointer must be skipped, not read.
  report.Report().resultsText = nullptr;
  capture.CaptureScoring(report);
  EXPECT_TRUE(ContextOf(capture).messages.empty());
}

}  // namespace
}  // namespace circuitcast
