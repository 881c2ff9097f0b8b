/*
 * Builds a fixed timetable of race moments from the race length, the seed and the drivers, and
 * answers what the session looks like at any time. The constructor places each moment at a share
 * of the race length after the green flag, draws the penalty and retiring cars, and records the
 * moments as time-sorted events. At, Penalties and RetirementTime recompute state from the stored
 * times; LinesBetween reads the message events. A default-made script stays inactive and answers a
 * plain green race.
 */
#include "RaceScript.h"

#include <algorithm>

#include "SimRandom.h"

namespace circuitcast {

namespace {

// The host's values (see the plug-in's race context).
constexpr std::int8_t kFormation = 3, kCountdown = 4, kGreenPhase = 5, kYellowPhase = 6;
constexpr std::int8_t kYellowPending = 1, kPitsClosed = 2, kPitsOpen = 4, kResume = 6;

}  // namespace

RaceScript::RaceScript(std::uint64_t seed, double raceLength, const std::vector<std::string>& drivers)
    : active_(true) {
  // GreenTime is already 36 s here, because active_ is set in the initializer list before the body
  // runs.
  const double g = GreenTime();
  // At least 60 s, so a short or zero length still spreads the moments; raceLength 3600 puts the
  // full-course yellow from 36 + 0.22·3600 = 828 s to 1188 s, and a local yellow lasts max(15,
  // 252) = 252 s.
  const double d = std::max(raceLength, 60.0);
  auto at = [&](double share) { return g + share * d; };
  // Each local yellow and each weather step lasts several of a viewer's
  // once-a-second samples even when the stand-in runs ten times real time.
  const double yellow = std::max(15.0, 0.07 * d);
  localYellows_ = {{{at(0.12), at(0.12) + yellow}, {at(0.45), at(0.45) + yellow}}};
  penaltyTime_ = at(0.18);
  penaltyServed_ = at(0.38);
  fcyStart_ = at(0.22);
  fcyEnd_ = at(0.32);
  rainStart_ = at(0.40);
  rainHeavy_ = at(0.45);
  rainLight_ = at(0.55);
  rainEnd_ = at(0.60);
  temperatureSteps_ = {at(0.42), at(0.50), at(0.62), at(0.70)};
  retirementTime_ = at(0.52);

  const int cars = static_cast<int>(drivers.size());
  SimRandom random(MixSeed(seed, 0x5C819));
  if (cars > 0) penaltyCar_ = random.Integer(0, cars - 1);
  if (cars > 1) {
    // Drawn one short of the field and stepped past the penalty car, so the two always differ:
    // with 4 cars and penaltyCar_ 2, a draw of 2 becomes 3 and a draw of 1 stays 1.
    retiringCar_ = random.Integer(0, cars - 2);
    if (retiringCar_ >= penaltyCar_) ++retiringCar_;
  }
  auto name = [&](int car) { return car >= 0 ? drivers[static_cast<std::size_t>(car)] : std::string(); };

  using K = ScriptedEvent::Kind;
  Add({0.0, K::kFormationLap, -1, 0, false, 0.0f, ""});
  Add({0.0, K::kMessage, -1, 0, false, 0.0f, "Formation lap"});
  Add({g, K::kGreen, -1, 0, false, 0.0f, ""});
  Add({g, K::kMessage, -1, 0, false, 0.0f, "Race start"});
  Add({localYellows_[0][0], K::kSectorYellow, -1, 2, true, 0.0f, ""});
  Add({localYellows_[0][1], K::kSectorYellow, -1, 2, false, 0.0f, ""});
  if (penaltyCar_ >= 0) {
    Add({penaltyTime_, K::kPenalty, penaltyCar_, 0, false, 0.0f, ""});
    Add({penaltyTime_, K::kMessage, penaltyCar_, 0, false, 0.0f, name(penaltyCar_) + ": drive-through penalty"});
  }
  Add({fcyStart_, K::kFullCourseYellow, -1, 0, false, 0.0f, ""});
  Add({fcyStart_, K::kMessage, -1, 0, false, 0.0f, "Full-course yellow"});
  Add({fcyEnd_, K::kFullCourseYellowEnd, -1, 0, false, 0.0f, ""});
  Add({fcyEnd_, K::kMessage, -1, 0, false, 0.0f, "Green flag, racing resumes"});
  Add({rainStart_, K::kRainStarts, -1, 0, false, kLightRain, ""});
  Add({temperatureSteps_[0], K::kTrackTemperature, -1, 0, false, 30.0f - kTemperatureStep, ""});
  Add({localYellows_[1][0], K::kSectorYellow, -1, 3, true, 0.0f, ""});
  Add({localYellows_[1][1], K::kSectorYellow, -1, 3, false, 0.0f, ""});
  Add({temperatureSteps_[1], K::kTrackTemperature, -1, 0, false, 30.0f - 2 * kTemperatureStep, ""});
  if (retiringCar_ >= 0) {
    Add({retirementTime_, K::kRetirement, retiringCar_, 0, false, 0.0f, ""});
    Add({retirementTime_, K::kMessage, retiringCar_, 0, false, 0.0f, name(retiringCar_) + " retired"});
  }
  Add({rainEnd_, K::kRainStops, -1, 0, false, 0.0f, ""});
  Add({temperatureSteps_[2], K::kTrackTemperature, -1, 0, false, 30.0f - kTemperatureStep, ""});
  Add({temperatureSteps_[3], K::kTrackTemperature, -1, 0, false, 30.0f, ""});
  // The stable sort keeps insertion order among equal times, so each state event stays ahead of
  // its message line.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.time < b.time; });
}

ScriptedSession RaceScript::At(double t) const {
  ScriptedSession s;
  if (!active_) return s;
  if (t < kFormationLength) {
    s.gamePhase = kFormation;
  } else if (t < GreenTime()) {
    s.gamePhase = kCountdown;
    s.redLights = kRedLights;
    // At t = 30 one light shows and at t = 33.5 four; the minimum holds it at five in the last
    // second.
    s.startLight = static_cast<std::uint8_t>(std::min<double>(kRedLights, t - kFormationLength + 1.0));
  } else if (FullCourseYellow(t)) {
    s.gamePhase = kYellowPhase;
    // Pending at first, pits closed, then open, then the call to resume.
    const double share = (t - fcyStart_) / (fcyEnd_ - fcyStart_);
    s.yellowFlagState = share < 0.1 ? kYellowPending : share < 0.4 ? kPitsClosed : share < 0.85 ? kPitsOpen : kResume;
  } else {
    s.gamePhase = kGreenPhase;
  }
  for (int k = 0; k < 2; ++k)
    if (t >= localYellows_[static_cast<std::size_t>(k)][0] && t < localYellows_[static_cast<std::size_t>(k)][1])
      s.sectorYellow[static_cast<std::size_t>(k + 1)] = 1;  // sectors 2 and 3
  if (t >= rainStart_ && t < rainEnd_) s.rain = t >= rainHeavy_ && t < rainLight_ ? kHeavyRain : kLightRain;
  // Clouds darken a minute before the rain and stay a minute after it; under heavy rain the
  // darkness is 0.4 + 0.6 = 1.0.
  s.cloudDarkness = t >= rainStart_ - 60.0 && t < rainEnd_ + 60.0 ? 0.4f + s.rain : 0.1f;
  // down counts the cooling steps in force: between the second and third step it is 2, giving
  // track 24 and ambient 20 degrees, and after the fourth it is back to 0.
  int down = 0;
  if (t >= temperatureSteps_[0]) ++down;
  if (t >= temperatureSteps_[1]) ++down;
  if (t >= temperatureSteps_[2]) --down;
  if (t >= temperatureSteps_[3]) --down;
  s.trackTemperature = 30.0f - kTemperatureStep * static_cast<float>(down);
  s.ambientTemperature = 22.0f - static_cast<float>(down);
  // The racing line dries first.
  s.onPathWetness = s.rain > 0.0f ? s.rain : (down > 0 ? 0.1f : 0.0f);
  s.offPathWetness = s.rain > 0.0f || down > 0 ? std::max(s.rain, 0.3f) : 0.0f;
  return s;
}

std::int16_t RaceScript::Penalties(int car, double t) const {
  // One penalty is outstanding from penaltyTime_ until penaltyServed_, 20% of the race length
  // later.
  return active_ && car == penaltyCar_ && t >= penaltyTime_ && t < penaltyServed_ ? 1 : 0;
}

std::string RaceScript::LinesBetween(double from, double to) const {
  std::string lines;
  for (const ScriptedEvent& e : events_)
    if (e.kind == ScriptedEvent::Kind::kMessage && e.time > from && e.time <= to) lines += e.text + "\n";
  return lines;
}

}  // namespace circuitcast
