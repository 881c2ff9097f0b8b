#include "SampleEncoder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "ClassStandings.h"
#include "WireText.h"

namespace circuitcast {

namespace {

using nlohmann::json;

// Rounded to what a viewer can use: fewer digits on the wire, and a car that
// stands still does not show up in deltas through float noise. NaN or infinity
// from upstream become JSON null (nlohmann writes non-finite numbers as null).
double Rounded(float value, double scale) {
  if (!std::isfinite(value)) return std::numeric_limits<double>::quiet_NaN();
  return std::round(static_cast<double>(value) * scale) / scale;
}

json Seconds(float value) { return Rounded(value, 1000.0); }
json Metres(float value) { return Rounded(value, 100.0); }
// Times the data does not have yet are zero or negative on the wire.
json TimeOrNull(float value) { return value > 0.0f && std::isfinite(value) ? Seconds(value) : json(); }

json SectorNumber(std::uint8_t flags) {
  switch (VehicleFlags::Sector(flags)) {
    case 0: return 3;
    case 1: return 1;
    case 2: return 2;
    default: return json();  // bit pattern 3 means nothing
  }
}

const char* FinishName(std::uint8_t flags) {
  switch (VehicleFlags::FinishStatus(flags)) {
    case VehicleFlags::kFinished: return "finished";
    case VehicleFlags::kDidNotFinish: return "dnf";
    case VehicleFlags::kDisqualified: return "dq";
    default: return "none";
  }
}

// The car's context record: record i when its slot matches, else looked up
// by slot (the context may lag a change of cars by one answer). Only the
// first `count` records are valid: the rest of the vector is spare capacity.
const VehicleContextRecord* ContextOf(const RaceContext* context, std::size_t count, std::size_t index,
                                      std::uint8_t slot) {
  if (context == nullptr) return nullptr;
  const auto& vehicles = context->vehicles;
  count = std::min(count, vehicles.size());
  if (index < count && vehicles[index].slot == slot) return &vehicles[index];
  for (std::size_t k = 0; k < count; ++k)
    if (vehicles[k].slot == slot) return &vehicles[k];
  return nullptr;
}

// A count the simulator keeps; a negative one means nothing and reads as unknown.
json Count(std::int16_t value) { return value >= 0 ? json(value) : json(); }

json CarObject(const VehicleUpdateRecord& u, const VehicleInfoRecord* info, const VehicleContextRecord* ctx) {
  json car = json::object();
  car["slot"] = u.slot;
  car["name"] = info != nullptr ? SampleEncoder::NameText(info->driverName, sizeof info->driverName)
                                 : std::string();
  car["place"] = u.place;
  car["laps"] = u.laps;
  car["lapDistance"] = Metres(u.lapDistance);
  car["gap"] = Seconds(u.timeBehindLeader);
  car["x"] = Metres(u.posX);
  car["z"] = Metres(u.posZ);
  car["heading"] = Rounded(u.heading, 1000.0);
  car["sector"] = SectorNumber(u.flags);
  car["bestLap"] = TimeOrNull(u.bestLapTime);
  car["lastLap"] = TimeOrNull(u.lastLapTime);
  car["sector1"] = TimeOrNull(u.sector1);
  car["sector2"] = TimeOrNull(u.sector2);
  car["inPits"] = VehicleFlags::InPits(u.flags);
  car["finish"] = FinishName(u.flags);
  car["ai"] = VehicleFlags::ComputerDriven(u.flags);
  if (ctx != nullptr) {
    car["class"] = SampleEncoder::NameText(ctx->vehicleClass, sizeof ctx->vehicleClass);
    car["vehicle"] = SampleEncoder::NameText(ctx->vehicleName, sizeof ctx->vehicleName);
    car["pitStops"] = Count(ctx->pitStops);
    car["penalties"] = Count(ctx->penalties);
  } else {
    car["class"] = nullptr;
    car["vehicle"] = nullptr;
    car["pitStops"] = nullptr;
    car["penalties"] = nullptr;
  }
  return car;
}

// Weather values rounded for people; out of range values pass as they are.
json Weather(const SessionContextRecord& s) {
  json weather = json::object();
  weather["rain"] = Rounded(s.rain, 100.0);
  weather["cloud"] = Rounded(s.cloudDarkness, 100.0);
  weather["air"] = Rounded(s.ambientTemperature, 10.0);
  weather["track"] = Rounded(s.trackTemperature, 10.0);
  weather["wetOnPath"] = Rounded(s.onPathWetness, 100.0);
  weather["wetOffPath"] = Rounded(s.offPathWetness, 100.0);
  return weather;
}

// The session-wide context keys, null when the upstream never answered them
// or has not captured a report yet.
void SetSessionContext(json& target, const RaceContext* context) {
  const bool available = context != nullptr;
  target["contextAvailable"] = available;
  if (!available || context->session.valid == 0) {
    target["phase"] = nullptr;
    target["yellow"] = nullptr;
    target["sectorYellows"] = nullptr;
    target["startLights"] = nullptr;
    target["weather"] = nullptr;
    return;
  }
  const SessionContextRecord& s = context->session;
  target["phase"] = SampleEncoder::PhaseName(s.gamePhase);
  target["yellow"] = SampleEncoder::YellowName(s.yellowFlagState);
  target["sectorYellows"] = json::array({s.sectorYellow[0] != 0, s.sectorYellow[1] != 0, s.sectorYellow[2] != 0});
  json lights = json::object();
  lights["shown"] = s.startLight;
  lights["red"] = s.redLights;
  target["startLights"] = std::move(lights);
  target["weather"] = Weather(s);
}

constexpr const char* kContextKeys[] = {"contextAvailable", "phase", "yellow", "sectorYellows", "startLights",
                                        "weather"};

SampleEncoder::Text Share(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

SampleEncoder::SampleEncoder() {
  // A relay started again counts from 1 again; the start time keeps its ETags
  // apart from the last run's, which a cache may still hold.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  epoch_ = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  session_ = json::object();
  session_["seq"] = 0;
  session_["session"] = nullptr;
  session_["time"] = nullptr;
  session_["valid"] = false;
  session_["bestLap"] = nullptr;
  session_["receivedAt"] = nullptr;
  session_["cars"] = json::array();
  SetSessionContext(session_, nullptr);
  Rebuild();
}

const char* SampleEncoder::StateName(UpstreamState state) {
  switch (state) {
    case UpstreamState::kLive: return "live";
    case UpstreamState::kStale: return "stale";
    case UpstreamState::kWaiting: break;
  }
  return "waiting";
}

const char* SampleEncoder::SessionKind(std::int32_t sessionNumber) { return WireText::SessionKind(sessionNumber); }

std::string SampleEncoder::NameText(const char* field, std::size_t size) { return WireText::Name(field, size); }

const char* SampleEncoder::PhaseName(std::int8_t gamePhase) { return WireText::GamePhase(gamePhase); }

const char* SampleEncoder::YellowName(std::int8_t yellowFlagState) { return WireText::YellowState(yellowFlagState); }

json SampleEncoder::EventObject(const RaceEvent& event) {
  json object = json::object();
  object["seq"] = event.sequence;
  object["time"] = Seconds(event.sessionTime);
  object["kind"] = RaceEventKindName(event.kind);
  // Texts that reached here from the simulator may hold any bytes: the dump
  // below must never throw on them, so each is made valid UTF-8 first.
  json cars = json::array();
  for (const std::string& car : event.cars) cars.push_back(WireText::Name(car.data(), car.size()));
  object["cars"] = std::move(cars);
  object["class"] = event.carClass.empty() ? json() : json(WireText::Name(event.carClass.data(), event.carClass.size()));
  object["text"] = WireText::Name(event.text.data(), event.text.size());
  return object;
}

const SampleEncoder::Output& SampleEncoder::Publish(const SnapshotView& view, UpstreamState state,
                                                    std::int64_t receivedAtMs, const RaceContext* context) {
  const SessionStatusRecord& status = *view.status;
  const std::size_t count = status.vehicleCount;

  std::vector<json> cars;
  std::vector<std::uint8_t> slots;
  cars.reserve(count);
  slots.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const VehicleUpdateRecord& u = view.updates[i];
    // Record i of both arrays describes the same car; a mismatched slot means
    // the names were not re-read yet, so the name is looked up by slot.
    const VehicleInfoRecord* info = &view.infos[i];
    if (info->slot != u.slot) {
      info = nullptr;
      for (std::size_t k = 0; k < count; ++k) {
        if (view.infos[k].slot == u.slot) {
          info = &view.infos[k];
          break;
        }
      }
    }
    cars.push_back(CarObject(u, info, ContextOf(context, count, i, u.slot)));
    slots.push_back(u.slot);
  }
  // Places and gaps within each class: the one rule the page and the desktop
  // share. Null throughout while the upstream never said the classes.
  if (context != nullptr) {
    const bool race = std::strcmp(SessionKind(view.sessionInfo->sessionNumber), "race") == 0;
    const std::vector<ClassStanding> rows = ClassStandings::Compute(
        std::span(view.updates, count),
        std::span(context->vehicles.data(), std::min(count, context->vehicles.size())), race);
    std::array<int, 256> indexOfSlot;
    indexOfSlot.fill(-1);
    for (std::size_t i = 0; i < count; ++i) indexOfSlot[slots[i]] = static_cast<int>(i);
    for (const ClassStanding& row : rows) {
      if (indexOfSlot[row.slot] < 0) continue;
      {
        const auto i = static_cast<std::size_t>(indexOfSlot[row.slot]);
        cars[i]["classPlace"] = row.classPlace;
        cars[i]["classGap"] = row.gap ? Seconds(*row.gap) : json();
        cars[i]["classInterval"] = row.interval ? Seconds(*row.interval) : json();
        cars[i]["classLapsDown"] = row.lapsDown;
        cars[i]["classColour"] = ClassStandings::Colour(row.carClass);
      }
    }
  }
  for (json& car : cars) {
    if (car.contains("classPlace")) continue;
    car["classPlace"] = nullptr;
    car["classGap"] = nullptr;
    car["classInterval"] = nullptr;
    car["classLapsDown"] = nullptr;
    car["classColour"] = nullptr;
  }

  // A delta only makes sense against the same session and the same cars in
  // the same order; anything else goes out whole.
  const bool sameSession =
      haveSample_ && std::memcmp(&info_, view.sessionInfo, sizeof info_) == 0 && slots == slots_;
  const bool withDelta = sameSession && !forceFull_;

  ++out_.seq;
  const json time = Seconds(status.currentTime);
  const bool valid = status.valid != 0;
  json best = nullptr;
  if (status.bestLapTime > 0.0f && std::isfinite(status.bestLapTime)) {
    best = json::object();
    best["time"] = Seconds(status.bestLapTime);
    best["slot"] = status.bestLapSlot;
  }

  json sessionContext = json::object();
  SetSessionContext(sessionContext, context);

  if (withDelta) {
    json delta = json::object();
    delta["type"] = "delta";
    delta["seq"] = out_.seq;
    delta["receivedAt"] = receivedAtMs;
    delta["time"] = time;
    delta["valid"] = valid;
    delta["bestLap"] = best;
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
      json changed = json::object();
      changed["slot"] = slots[i];
      for (const auto& [key, value] : cars[i].items()) {
        const auto before = cars_[i].find(key);
        if (before == cars_[i].end() || *before != value) changed[key] = value;
      }
      list.push_back(std::move(changed));
    }
    delta["cars"] = std::move(list);
    // The session's context rides along only when some of it changed.
    for (const char* key : kContextKeys)
      if (session_[key] != sessionContext[key]) delta[key] = sessionContext[key];
    out_.delta = Share(delta.dump());
  } else {
    out_.delta = nullptr;
  }

  const SessionInfoRecord& si = *view.sessionInfo;
  json sessionInfo = json::object();
  sessionInfo["track"] = NameText(si.trackName, sizeof si.trackName);
  sessionInfo["number"] = si.sessionNumber;
  sessionInfo["kind"] = SessionKind(si.sessionNumber);
  sessionInfo["endTime"] = Seconds(si.endTime);
  sessionInfo["maxLaps"] = si.maxLaps;
  sessionInfo["lapDistance"] = Metres(si.lapDistance);

  session_["seq"] = out_.seq;
  session_["session"] = std::move(sessionInfo);
  session_["time"] = time;
  session_["valid"] = valid;
  session_["bestLap"] = std::move(best);
  session_["receivedAt"] = receivedAtMs;
  session_["cars"] = json(cars);
  for (const char* key : kContextKeys) session_[key] = std::move(sessionContext[key]);

  cars_ = std::move(cars);
  slots_ = std::move(slots);
  info_ = si;
  haveSample_ = true;
  forceFull_ = false;
  state_ = state;
  Rebuild();
  return out_;
}

const SampleEncoder::Output& SampleEncoder::SetState(UpstreamState state) {
  if (state != state_) {
    state_ = state;
    Rebuild();
  }
  return out_;
}

const SampleEncoder::Output& SampleEncoder::SetTrackEtag(const std::string& etag) {
  if (etag != trackEtag_) {
    trackEtag_ = etag;
    Rebuild();
  }
  return out_;
}

void SampleEncoder::Rebuild() {
  session_["upstream"] = StateName(state_);
  session_["trackEtag"] = trackEtag_.empty() ? json() : json(trackEtag_);
  out_.session = Share(session_.dump());
  json full = session_;
  full["type"] = "full";
  out_.full = Share(full.dump());
  ++version_;
  out_.etag = "\"s-" + epoch_ + "-" + std::to_string(version_) + "\"";
}

}  // namespace circuitcast
