#pragma once
// The stand-in's scripted race for a multi-class field: a formation lap with
// the cars on the grid, the start lights, then at set shares of the race a
// local yellow, a penalty, a full-course yellow period, rain arriving and
// leaving with the temperatures falling and rising, another local yellow and
// a retirement, with the results-stream lines a race director would send.
// Which cars get the penalty and the retirement is drawn from the seed.
//
// It only says what holds at a session time; SessionSimulator applies it.
// Immutable once made; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace circuitcast {

/// The session fields the script sets, as the host's report carries them
/// (sector flags in track order: [0] is sector 1).
struct ScriptedSession {
  std::int8_t gamePhase = 5;
  std::int8_t yellowFlagState = 0;
  std::array<std::int8_t, 3> sectorYellow{0, 0, 0};
  std::uint8_t startLight = 0;
  std::uint8_t redLights = 0;
  float rain = 0.0f;
  float cloudDarkness = 0.0f;
  float ambientTemperature = 22.0f;
  float trackTemperature = 30.0f;
  float onPathWetness = 0.0f;
  float offPathWetness = 0.0f;
};

/// One thing the script makes happen, for tests and for the stand-in's output.
struct ScriptedEvent {
  enum class Kind {
    kFormationLap,
    kGreen,
    kSectorYellow,     // `sector` on (`on`) or off
    kPenalty,          // `car` gets one
    kFullCourseYellow,
    kFullCourseYellowEnd,
    kRainStarts,       // rain goes from 0 to kLightRain
    kRainStops,        // and back to 0
    kTrackTemperature, // a step of kTemperatureStep, to `value`
    kRetirement,       // `car` stops for good
    kMessage,          // a results-stream line, `text`
  };
  double time = 0.0;  // session time, s
  Kind kind = Kind::kMessage;
  int car = -1;     // index of the car in the simulator's list
  int sector = 0;   // 1 to 3
  bool on = false;
  float value = 0.0f;
  std::string text;
};

class RaceScript {
 public:
  static constexpr double kFormationLength = 30.0;  // s on the grid under the formation phase
  static constexpr double kCountdownLength = 6.0;   // s of start lights, one light a second
  static constexpr std::uint8_t kRedLights = 5;
  static constexpr float kLightRain = 0.3f;
  static constexpr float kHeavyRain = 0.6f;
  static constexpr float kTemperatureStep = 3.0f;
  /// Class names by class index; the classes are distinct colours on every screen.
  static constexpr std::array<const char*, 4> kClassNames = {"Hypercar", "LMP2", "GT3", "GT4"};
  static constexpr int kMaxClasses = static_cast<int>(kClassNames.size());

  /// No script: a plain green race.
  RaceScript() = default;
  /// `raceLength`: the race's expected length from the green flag, s (laps
  /// times the quickest class's lap); `drivers` by car index.
  RaceScript(std::uint64_t seed, double raceLength, const std::vector<std::string>& drivers);

  bool Active() const { return active_; }
  /// Session time of the green flag; the cars wait on the grid until then.
  double GreenTime() const { return active_ ? kFormationLength + kCountdownLength : 0.0; }
  /// The session fields at session time `t` (a green race when not active).
  ScriptedSession At(double t) const;
  bool FullCourseYellow(double t) const { return active_ && t >= fcyStart_ && t < fcyEnd_; }
  /// Penalties outstanding for car `car` at `t`.
  std::int16_t Penalties(int car, double t) const;
  /// When car `car` retires; negative when it does not.
  double RetirementTime(int car) const { return active_ && car == retiringCar_ ? retirementTime_ : -1.0; }
  /// The results-stream lines due in (from, to], one per line ending in a line break; empty when none.
  std::string LinesBetween(double from, double to) const;
  /// Everything the script makes happen, in time order.
  const std::vector<ScriptedEvent>& Events() const { return events_; }

 private:
  void Add(ScriptedEvent event) { events_.push_back(std::move(event)); }

  bool active_ = false;
  double fcyStart_ = 0.0, fcyEnd_ = 0.0;
  double rainStart_ = 0.0, rainHeavy_ = 0.0, rainLight_ = 0.0, rainEnd_ = 0.0;
  std::array<double, 4> temperatureSteps_{};  // down, down, up, up
  std::array<std::array<double, 2>, 2> localYellows_{};  // sector 2, then sector 3: on, off
  int penaltyCar_ = -1;
  double penaltyTime_ = 0.0, penaltyServed_ = 0.0;
  int retiringCar_ = -1;
  double retirementTime_ = 0.0;
  std::vector<ScriptedEvent> events_;
};

}  // namespace circuitcast
