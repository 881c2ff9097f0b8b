#pragma once
// A synthetic but consistent session for the stand-in to report: cars with
// their own pace and lap-to-lap variation drive a TrackPath, completing
// sectors and laps, stopping in the pits, now and then retiring, and in a race
// taking the chequered flag at the lap limit. Sessions follow each other in
// the configured order (by default practice, qualifying, race) and start again.
//
// The same configuration and seed give the same reports whatever the report
// rate. Used on one thread; owns the report it hands out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RaceScript.h"
#include "SimRandom.h"
#include "TrackPath.h"
#include "host/ScoringReportV2.h"

namespace circuitcast {

struct SimulatorConfig {
  int cars = 20;
  std::string trackName = "Circuitcast Park";
  /// Session numbers played in order, then again from the first.
  std::vector<int> sessions = {1, 5, 7};
  int raceLaps = 10;
  /// Race pit plan: laps between a car's stops (each stop moved by -2 to +1
  /// laps per car, drawn from the seed); 0 plans one stop near half distance
  /// in races of 6 laps or more.
  int pitStint = 0;
  /// Chance per race lap that a car retires somewhere on its next lap.
  double retirementChance = 0.004;
  /// Length of a session without a lap limit (all but the race), seconds.
  double timedSessionLength = 900.0;
  std::uint64_t seed = 1;
  /// 0: one class, a plain race (the stand-in's first behaviour). 1 to
  /// RaceScript::kMaxClasses: that many classes, each of its own pace, the
  /// race grid ordered by class, and races run to RaceScript (no chance
  /// retirements: the script has its own).
  int classes = 0;
};

class SessionSimulator {
 public:
  static constexpr int kPracticeSession = 1;
  static constexpr int kQualifyingSession = 5;
  static constexpr int kRaceSession = 7;
  static constexpr int kMaxCars = 1000;
  /// Lap limit the simulator reports for a session that has none.
  static constexpr std::int32_t kNoLapLimit = 2147483647;

  SessionSimulator(const SimulatorConfig& config, std::shared_ptr<const TrackPath> path);

  /// Starts the next session of the sequence at session time 0.
  void StartSession();
  /// Moves the session on by `seconds` of session time.
  void Advance(double seconds);
  /// The session reached its end time, or in a race every car has finished or retired.
  bool SessionOver() const;

  /// Race: the laps after which car `car` (its index) turns into the pits, in
  /// order. It enters the pit lane near the end of the lap after, crosses the
  /// line in it, stops and leaves early on the lap after that. Empty outside a race.
  const std::vector<int>& PitPlan(int car) const;

  int SessionNumber() const { return sessionNumber_; }
  double SessionTime() const { return time_; }
  double EndTime() const { return endTime_; }
  bool ChequeredFlag() const { return flagOut_; }

  /// The scoring report for the current state; valid until the next call.
  /// Its results-stream text holds the script's lines due since the last report.
  const ScoringReportV2& Report();

  /// The current race's script (not Active() without classes or outside a race).
  const RaceScript& Script() const { return script_; }
  /// The class of car `car` (its index): "GT" without classes.
  const std::string& CarClass(int car) const { return cars_[static_cast<std::size_t>(car)].carClass; }

 private:
  struct Car {
    std::string driver;
    std::string vehicle;
    std::string carClass = "GT";
    int classIndex = 0;
    std::int8_t controller = 1;
    double pace = 90.0;         // expected lap time, s
    double consistency = 0.25;  // lap-to-lap spread, s
    SimRandom random;
    double lateral = 0.0;       // offset from the centre line, m

    // The lap being driven.
    double lapStart = 0.0;   // session time the lap began
    double stopTime = 0.0;   // standing still at its start, s
    bool stopInPits = false;
    double plan[3] = {30, 30, 30};  // time for each sector, s
    bool pitIn = false;      // turns into the pits at the end of this lap
    bool pitOut = false;     // began this lap in the pits
    double retireAt = -1.0;  // distance in this lap where the car stops for good

    // What the simulator reports.
    int laps = 0;
    std::int8_t sector = 1;  // 1, 2, or 0 for the third
    double distance = 0.0;
    float currentSector1 = -1.0f, currentSector2 = -1.0f;
    float lastSector1 = -1.0f, lastSector2 = -1.0f, lastLap = -1.0f;
    float bestSector1 = -1.0f, bestSector2 = -1.0f, bestLap = -1.0f;
    int pitStops = 0;
    bool inPits = false;
    std::int8_t finish = 0;

    // Session state.
    bool inGarage = false;
    double garageUntil = 0.0;
    int runLaps = 0;       // laps planned for the current run (practice, qualifying)
    int lapsThisRun = 0;
    std::vector<int> pitLaps;  // race: the laps after which the car turns in
    std::size_t nextPit = 0;   // the next entry of pitLaps
    bool coolingDown = false;
    bool parked = false;
    double finishTime = 0.0;
    int finishOrder = 0;
    std::uint8_t place = 1;
    float behindLeader = 0.0f, behindNext = 0.0f;
    int lapsBehindLeader = 0, lapsBehindNext = 0;
  };

  bool IsRace() const { return sessionNumber_ == kRaceSession; }
  double SectorEnd(int index) const;  // distance at the end of sector index (0-2)
  void PlanStops(Car& car);
  void GridByClass();
  void PlanLap(Car& car);
  void AdvanceCar(Car& car, double from, double to);
  void LeaveGarage(Car& car, double now);
  void CompleteSector(Car& car, double now);
  void CompleteLap(Car& car, double now);
  double DistanceAt(const Car& car, double now) const;
  double TimeAtDistance(const Car& car, double distance) const;
  double RaceKey(const Car& car) const;
  void UpdatePlaces();

  SimulatorConfig config_;
  std::shared_ptr<const TrackPath> path_;
  std::vector<Car> cars_;
  std::vector<int> grid_;  // car indices in starting order for the next race
  int sequenceIndex_ = -1;
  int sessionCount_ = 0;
  int sessionNumber_ = kPracticeSession;
  double time_ = 0.0;
  double endTime_ = 0.0;
  bool flagOut_ = false;
  int finishers_ = 0;

  ScoringReportV2 report_{};
  std::vector<VehicleScoringV2> vehicles_;
  RaceScript script_;
  double lastReportTime_ = -1.0;  // of the last report, for the script's lines
  std::string resultsText_;
};

}  // namespace circuitcast
