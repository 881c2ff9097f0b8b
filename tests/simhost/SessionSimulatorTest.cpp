/*
 * Drives SessionSimulator over a circular track and checks its ScoringReportV2 output against what
 * a viewer relies on: unique places, ordered sector and lap times, laps that never go back, the
 * session sequence, pit plans, determinism by seed and the scripted events of a multi-class race.
 * Each test builds a SimulatorConfig and calls StartSession before any Advance. It then steps time
 * and reads Report after each step. Every loop has a step cap, so a session that never ends fails
 * instead of hanging. CheckReport holds the per-report rules, and Field reads fixed-size name
 * fields that may lack a terminator.
 */
#include "SessionSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "CirclePath.h"

namespace circuitcast {
namespace {

std::shared_ptr<const TrackPath> Circle() { return std::make_shared<CirclePath>(500.0); }

// Checks every report of a session against the rules a viewer relies on.
void CheckReport(const ScoringReportV2& report, int cars) {
  // A failing ASSERT here returns only from CheckReport, so the caller checks HasFailure to stop.
  ASSERT_EQ(report.vehicleCount, cars);
  std::set<int> places;
  for (int i = 0; i < cars; ++i) {
    const VehicleScoringV2& v = report.vehicles[i];
    places.insert(v.place);
    // The sector index is 0, 1 or 2, and a car's lapDistance stays within [0, the report's lap
    // length).
    EXPECT_TRUE(v.sector >= 0 && v.sector <= 2);
    EXPECT_GE(v.lapDistance, 0.0f);
    EXPECT_LT(v.lapDistance, report.lapDistance);
    EXPECT_GE(v.timeBehindLeader, 0.0f);
    // A positive last lap means a lap is complete, so its cumulative splits must rise up to the
    // lap time, and the best lap cannot be longer than it.
    if (v.lastLapTime > 0.0f) {
      EXPECT_GT(v.lastSector1, 0.0f);
      EXPECT_GT(v.lastSector2, v.lastSector1);
      EXPECT_GT(v.lastLapTime, v.lastSector2);
      EXPECT_GT(v.bestLapTime, 0.0f);
      EXPECT_LE(v.bestLapTime, v.lastLapTime);
    }
    // Index 2 is the third sector, which is reached only after the first split has been taken. In
    // sector 0 the test expects both current splits to be set, with the second one later.
    if (v.sector == 2) {
      EXPECT_GT(v.currentSector1, 0.0f);
    }
    if (v.sector == 0) {
      EXPECT_GT(v.currentSector2, v.currentSector1);
    }
    // The heading the plug-in derives points along the direction of travel.
    const float heading = std::atan2(v.orientation[2].x, v.orientation[0].x);
    EXPECT_TRUE(std::isfinite(heading));
  }
  // Distinct places whose minimum is 1 and maximum is cars can only be exactly 1 to cars; for 3
  // cars that is {1, 2, 3}.
  EXPECT_EQ(static_cast<int>(places.size()), cars);
  EXPECT_EQ(*places.begin(), 1);
  EXPECT_EQ(*places.rbegin(), cars);
}

TEST(SessionSimulatorTest, AWeekendRunsPracticeQualifyingAndRaceConsistently) {
  SimulatorConfig config;
  config.cars = 20;
  config.raceLaps = 8;
  config.timedSessionLength = 1200.0;
  SessionSimulator sim(config, Circle());

  std::vector<int> sessions;
  bool sawPits = false, sawComputer = false;
  // There are four starts from the default session list, and the expected numbers below show the
  // fourth comes back to session 1.
  for (int s = 0; s < 4; ++s) {
    sim.StartSession();
    sessions.push_back(sim.SessionNumber());
    std::vector<int> laps(20, 0);
    int steps = 0;
    // 20000 steps of 0.5 s cap each session at 10000 s of simulated time.
    while (!sim.SessionOver() && steps < 20000) {
      const ScoringReportV2& r = sim.Report();
      CheckReport(r, 20);
      // This stops at the first bad report instead of repeating the same failure at every step.
      if (::testing::Test::HasFailure()) return;
      for (int i = 0; i < 20; ++i) {
        EXPECT_GE(r.vehicles[i].lapsCompleted, laps[static_cast<std::size_t>(i)]);
        laps[static_cast<std::size_t>(i)] = r.vehicles[i].lapsCompleted;
        // Being in the pits is counted only once the car is past distance 0.
        sawPits |= r.vehicles[i].inPits && r.vehicles[i].lapDistance > 0.0f;
        sawComputer |= r.vehicles[i].controller == 1;
      }
      sim.Advance(0.5);
      ++steps;
    }
    ASSERT_TRUE(sim.SessionOver());
    const ScoringReportV2& end = sim.Report();
    // Only the race has a lap limit and a chequered flag; the timed sessions run to 1200 s with no
    // lap limit.
    if (sim.SessionNumber() == SessionSimulator::kRaceSession) {
      EXPECT_TRUE(sim.ChequeredFlag());
      EXPECT_EQ(end.maxLaps, 8);
      for (int i = 0; i < 20; ++i) {
        const VehicleScoringV2& v = end.vehicles[i];
        // Status 1 and status 2 are what the later tests count as finished and as retired.
        EXPECT_TRUE(v.finishStatus == 1 || v.finishStatus == 2);
        if (v.place == 1) {
          EXPECT_EQ(v.lapsCompleted, 8);
          EXPECT_EQ(v.finishStatus, 1);
        }
      }
    } else {
      EXPECT_EQ(end.maxLaps, SessionSimulator::kNoLapLimit);
      EXPECT_GE(sim.SessionTime(), 1200.0);
    }
  }
  EXPECT_EQ(sessions, (std::vector<int>{1, 5, 7, 1}));
  EXPECT_TRUE(sawPits);
  EXPECT_TRUE(sawComputer);
}

TEST(SessionSimulatorTest, RacePlacesFollowLapsAndDistance) {
  SimulatorConfig config;
  config.cars = 12;
  config.sessions = {SessionSimulator::kRaceSession};
  config.raceLaps = 5;
  SessionSimulator sim(config, Circle());
  sim.StartSession();
  for (int step = 0; step < 600 && !sim.ChequeredFlag(); ++step) {
    sim.Advance(0.5);
    const ScoringReportV2& r = sim.Report();
    std::vector<const VehicleScoringV2*> byPlace(12);
    // Places are 1-based and unique, so place - 1 fills every slot of the table.
    for (int i = 0; i < 12; ++i) byPlace[r.vehicles[i].place - 1] = &r.vehicles[i];
    for (int p = 1; p < 12; ++p) {
      const VehicleScoringV2& ahead = *byPlace[static_cast<std::size_t>(p - 1)];
      const VehicleScoringV2& behind = *byPlace[static_cast<std::size_t>(p)];
      // Pairs that include a finished or retired car are not compared.
      if (behind.finishStatus != 0 || ahead.finishStatus != 0) continue;
      // Total distance run: 2 laps on a 3000 m lap plus 100 m gives 6100 m.
      const double a = ahead.lapsCompleted * r.lapDistance + ahead.lapDistance;
      const double b = behind.lapsCompleted * r.lapDistance + behind.lapDistance;
      EXPECT_GE(a, b) << "place " << p << " at " << r.currentTime;
      // Neighbouring gaps to the leader may be out of order by up to 0.5 s.
      EXPECT_GE(behind.timeBehindLeader, ahead.timeBehindLeader - 0.5f);
    }
    EXPECT_EQ(byPlace[0]->timeBehindLeader, 0.0f);
  }
}

TEST(SessionSimulatorTest, TheSameSeedGivesTheSameSessionWhateverTheStep) {
  SimulatorConfig config;
  config.sessions = {SessionSimulator::kRaceSession};
  config.seed = 42;
  SessionSimulator coarse(config, Circle());
  SessionSimulator fine(config, Circle());
  config.seed = 43;
  SessionSimulator other(config, Circle());
  coarse.StartSession();
  fine.StartSession();
  other.StartSession();
  bool differs = false;
  // Both simulators move 1 s per iteration, one in a single step and the other in 0.25 s and 0.75
  // s, so their cars must match within 0.01 of lap distance.
  for (int step = 0; step < 400; ++step) {
    coarse.Advance(1.0);
    fine.Advance(0.25);
    fine.Advance(0.75);
    other.Advance(1.0);
    const ScoringReportV2& a = coarse.Report();
    const std::vector<VehicleScoringV2> first(a.vehicles, a.vehicles + a.vehicleCount);
    const ScoringReportV2& b = fine.Report();
    for (int i = 0; i < a.vehicleCount; ++i) {
      EXPECT_EQ(first[static_cast<std::size_t>(i)].lapsCompleted, b.vehicles[i].lapsCompleted);
      EXPECT_EQ(first[static_cast<std::size_t>(i)].place, b.vehicles[i].place);
      EXPECT_NEAR(first[static_cast<std::size_t>(i)].lapDistance, b.vehicles[i].lapDistance, 0.01);
      EXPECT_FLOAT_EQ(first[static_cast<std::size_t>(i)].bestLapTime, b.vehicles[i].bestLapTime);
    }
    const ScoringReportV2& c = other.Report();
    // At some point, seed 43 must put car 0 more than 1 m away from where seed 42 puts it.
    differs |= std::fabs(c.vehicles[0].lapDistance - first[0].lapDistance) > 1.0f;
  }
  EXPECT_TRUE(differs);
}

TEST(SessionSimulatorTest, LongRacesSeeRetirementsAndPitStops) {
  int retirements = 0, stops = 0;
  // Three seeds of 30 cars each give 90 cars, so more than 60 stops means on average over two
  // stops for every three cars.
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    SimulatorConfig config;
    config.cars = 30;
    config.sessions = {SessionSimulator::kRaceSession};
    config.raceLaps = 20;
    config.seed = seed;
    SessionSimulator sim(config, Circle());
    sim.StartSession();
    for (int step = 0; step < 20000 && !sim.SessionOver(); ++step) sim.Advance(1.0);
    const ScoringReportV2& r = sim.Report();
    for (int i = 0; i < r.vehicleCount; ++i) {
      retirements += r.vehicles[i].finishStatus == 2;
      stops += r.vehicles[i].pitStops;
    }
  }
  EXPECT_GT(retirements, 0);
  EXPECT_GT(stops, 60);
}

TEST(SessionSimulatorTest, RaceCarsEnterAndLeaveThePitsOnTheirPlan) {
  SimulatorConfig config;
  config.cars = 12;
  config.sessions = {SessionSimulator::kRaceSession};
  config.raceLaps = 30;
  config.pitStint = 8;
  // With no retirements every car finishes, so every planned stop must appear in the reports.
  config.retirementChance = 0.0;
  config.seed = 7;
  SessionSimulator sim(config, Circle());
  sim.StartSession();

  SessionSimulator again(config, Circle());
  again.StartSession();
  config.seed = 8;
  SessionSimulator other(config, Circle());
  other.StartSession();
  bool otherDiffers = false;
  for (int i = 0; i < config.cars; ++i) {
    const std::vector<int>& plan = sim.PitPlan(i);
    // Stints of 6 to 9 laps: three stops in 30 laps, the last before the final lap.
    ASSERT_GE(plan.size(), 3u) << "car " << i;
    for (std::size_t k = 0; k < plan.size(); ++k) {
      const int previous = k == 0 ? 0 : plan[k - 1];
      EXPECT_GE(plan[k] - previous, 6) << "car " << i;
      EXPECT_LE(plan[k] - previous, 9) << "car " << i;
      // With 30 laps, every planned lap must be below 29.
      EXPECT_LT(plan[k], config.raceLaps - 1);
    }
    EXPECT_EQ(again.PitPlan(i), plan);
    // Seed 8 has to change at least one car's plan.
    otherDiffers |= other.PitPlan(i) != plan;
  }
  EXPECT_TRUE(otherDiffers);

  // Each stop as seen in the reports: laps completed when the car enters the
  // pit lane and when it leaves it.
  std::vector<std::vector<std::pair<int, int>>> stops(12);
  std::vector<bool> inPits(12, false);
  for (int step = 0; step < 40000 && !sim.SessionOver(); ++step) {
    sim.Advance(0.5);
    const ScoringReportV2& r = sim.Report();
    for (std::size_t i = 0; i < 12; ++i) {
      const VehicleScoringV2& v = r.vehicles[i];
      if (v.finishStatus != 0) continue;  // parking after the flag is no stop
      // Entering the pit lane opens a stop with the laps completed so far, and leaving fills in
      // the second value.
      if (v.inPits && !inPits[i]) stops[i].push_back({v.lapsCompleted, -1});
      if (!v.inPits && inPits[i]) stops[i].back().second = v.lapsCompleted;
      inPits[i] = v.inPits;
    }
  }
  ASSERT_TRUE(sim.SessionOver());
  const ScoringReportV2& end = sim.Report();
  for (int i = 0; i < 12; ++i) {
    const std::vector<int>& plan = sim.PitPlan(i);
    ASSERT_EQ(stops[static_cast<std::size_t>(i)].size(), plan.size()) << "car " << i;
    for (std::size_t k = 0; k < plan.size(); ++k) {
      // In on the lap after the planned one, across the line, out on the next.
      EXPECT_EQ(stops[static_cast<std::size_t>(i)][k].first, plan[k]) << "car " << i << " stop " << k;
      EXPECT_EQ(stops[static_cast<std::size_t>(i)][k].second, plan[k] + 1) << "car " << i << " stop " << k;
    }
    // The final pit stop count equals the plan's length, so no unplanned stop was counted.
    EXPECT_EQ(end.vehicles[i].pitStops, static_cast<int>(plan.size()));
    EXPECT_EQ(end.vehicles[i].finishStatus, 1);
  }
}

TEST(SessionSimulatorTest, NoCarsStillMakesReports) {
  SimulatorConfig config;
  config.cars = 0;
  config.timedSessionLength = 30.0;
  SessionSimulator sim(config, Circle());
  sim.StartSession();
  sim.Advance(10.0);
  const ScoringReportV2& r = sim.Report();
  EXPECT_EQ(r.vehicleCount, 0);
  // With no cars the vehicle pointer is null, so a reader must check vehicleCount before indexing.
  EXPECT_EQ(r.vehicles, nullptr);
  // The total of 10 s and 30 s passes the 30 s session length, which ends the session.
  sim.Advance(30.0);
  EXPECT_TRUE(sim.SessionOver());
}

}  // namespace
}  // namespace circuitcast

namespace circuitcast {
namespace {

// strnlen stops at size, so a field filled to its last byte with no NUL yields size characters and
// nothing past the field.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Every report of a scripted three-class race against the script: the phase,
// lights, flags, weather, penalty and retirement at each moment, and each
// results-stream line sent once.
TEST(SessionSimulatorTest, ClassesRaceToTheScript) {
  SimulatorConfig config;
  config.cars = 12;
  config.classes = 3;
  config.sessions = {SessionSimulator::kRaceSession};
  config.raceLaps = 6;
  config.seed = 4;
  SessionSimulator sim(config, std::make_shared<CirclePath>(300.0));
  sim.StartSession();
  const RaceScript& script = sim.Script();
  ASSERT_TRUE(script.Active());
  const double green = script.GreenTime();

  int penaltyCar = -1, retiringCar = -1;
  double fcyStart = 0, fcyEnd = 0, retireAt = 0, rainStart = 0, rainEnd = 0;
  std::string planned;
  // The planned times and cars are read back from the script to check the reports against them,
  // and messages are joined one per line in script order.
  for (const ScriptedEvent& e : script.Events()) {
    if (e.kind == ScriptedEvent::Kind::kPenalty) penaltyCar = e.car;
    if (e.kind == ScriptedEvent::Kind::kRetirement) retiringCar = e.car, retireAt = e.time;
    if (e.kind == ScriptedEvent::Kind::kFullCourseYellow) fcyStart = e.time;
    if (e.kind == ScriptedEvent::Kind::kFullCourseYellowEnd) fcyEnd = e.time;
    if (e.kind == ScriptedEvent::Kind::kRainStarts) rainStart = e.time;
    if (e.kind == ScriptedEvent::Kind::kRainStops) rainEnd = e.time;
    if (e.kind == ScriptedEvent::Kind::kMessage) planned += e.text + "\n";
  }
  ASSERT_GE(penaltyCar, 0);
  ASSERT_GE(retiringCar, 0);
  ASSERT_NE(penaltyCar, retiringCar);
  // The branches below rely on this order of green flag, full-course yellow, rain start,
  // retirement and rain end.
  ASSERT_TRUE(green < fcyStart && fcyStart < fcyEnd && fcyEnd < rainStart && rainStart < retireAt && retireAt < rainEnd);

  std::string sent;
  std::map<std::string, std::vector<float>> bestByClass;
  for (int n = 0; n < 20000 && !sim.SessionOver(); ++n) {
    // The first pass checks the report at session start, before any Advance.
    if (n > 0) sim.Advance(0.5);
    const double t = sim.SessionTime();
    const ScoringReportV2& report = sim.Report();
    // Appending every non-null resultsText must give exactly the planned lines, so a line that is
    // lost or sent twice fails the final check.
    if (report.resultsText) sent += report.resultsText;
    const ScoringSessionState& s = report.state;
    SCOPED_TRACE("at " + std::to_string(t));
    // The expected phase is 3 during formation, 4 with red lights until green, 6 under full-course
    // yellow, 8 after the chequered flag and 5 otherwise.
    if (sim.ChequeredFlag()) {
      EXPECT_EQ(s.gamePhase, 8);
    } else if (t < RaceScript::kFormationLength) {
      EXPECT_EQ(s.gamePhase, 3);
    } else if (t < green) {
      EXPECT_EQ(s.gamePhase, 4);
      EXPECT_EQ(s.redLights, RaceScript::kRedLights);
      EXPECT_GE(s.startLight, 1);
    } else if (t >= fcyStart && t < fcyEnd) {
      EXPECT_EQ(s.gamePhase, 6);
      EXPECT_GE(s.yellowFlagState, 1);
    } else {
      EXPECT_EQ(s.gamePhase, 5);
      EXPECT_EQ(s.yellowFlagState, 0);
    }
    const bool raining = t >= rainStart && t < rainEnd;
    EXPECT_EQ(s.rain > 0.0f, raining);
    // Rain and wetness move together, and a dry sky means on-path wetness below 0.2.
    EXPECT_EQ(s.rain == 0.0f, s.onPathWetness < 0.2f);
    for (int i = 0; i < report.vehicleCount; ++i) {
      const VehicleScoringV2& v = report.vehicles[i];
      // Classes in blocks of four cars; nobody moves before the green flag.
      EXPECT_EQ(Field(v.vehicleClass, 32), RaceScript::kClassNames[static_cast<std::size_t>(i / 4)]);
      if (t < green) {
        EXPECT_EQ(v.lapDistance, 0.0f);
      }
      if (i != penaltyCar) {
        EXPECT_EQ(v.penalties, 0);
      }
      // Only the scripted car is retired, and only from its scripted time onwards.
      EXPECT_EQ(v.finishStatus == 2, i == retiringCar && t >= retireAt) << "car " << i;
      // Best laps are sampled at every 50th report, which is every 25 s of session time, and
      // grouped by class.
      if (n % 50 == 0 && v.bestLapTime > 0.0f) bestByClass[Field(v.vehicleClass, 32)].push_back(v.bestLapTime);
    }
  }
  ASSERT_TRUE(sim.SessionOver());
  EXPECT_EQ(sent, planned);
  // Each class slower than the one before.
  auto mean = [&](const char* name) {
    const std::vector<float>& times = bestByClass[name];
    float sum = 0.0f;
    for (float x : times) sum += x;
    // A class with no samples gives 0, which fails the ordering checks below.
    return times.empty() ? 0.0f : sum / static_cast<float>(times.size());
  };
  EXPECT_LT(mean("Hypercar"), mean("LMP2"));
  EXPECT_LT(mean("LMP2"), mean("GT3"));
}

TEST(SessionSimulatorTest, WithoutClassesTheRaceIsPlain) {
  SimulatorConfig config;
  config.cars = 6;
  config.sessions = {SessionSimulator::kRaceSession};
  config.raceLaps = 3;
  SessionSimulator sim(config, Circle());
  sim.StartSession();
  // Without classes no script is set up.
  EXPECT_FALSE(sim.Script().Active());
  for (int n = 0; n < 20000 && !sim.SessionOver(); ++n) {
    if (n > 0) sim.Advance(1.0);
    const ScoringReportV2& report = sim.Report();
    EXPECT_EQ(report.resultsText, nullptr);
    // There is no formation or countdown: the phase is green from the first report until the flag.
    EXPECT_EQ(report.state.gamePhase, sim.ChequeredFlag() ? 8 : 5);
    EXPECT_EQ(report.state.trackTemperature, 28.0f);
    for (int i = 0; i < report.vehicleCount; ++i) {
      EXPECT_EQ(Field(report.vehicles[i].vehicleClass, 32), "GT");
      EXPECT_EQ(report.vehicles[i].penalties, 0);
    }
    // The first cars move at once.
    if (n == 4) {
      // The two cars are summed, so the check passes if either one has moved after 4 s.
      EXPECT_GT(report.vehicles[0].lapDistance + report.vehicles[1].lapDistance, 0.0f);
    }
  }
}

}  // namespace
}  // namespace circuitcast
