/*
 * Turns one ResultsProbe snapshot and a list of RaceEvents into either a fixed-width text report
 * or a single JSON line. Both printers read the same TimingData through the helpers in the
 * anonymous namespace. Those helpers clip array counts, look up drivers and classes by slot and
 * format times, so the two outputs agree on which records exist. Server text is passed through
 * WireText before it is written. PrintTable orders vehicle rows by place, while PrintJson keeps
 * array order and adds raw fields and, on request, strip points.
 */
#include "ProbePrinter.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "ClassStandings.h"
#include "WireText.h"

namespace circuitcast {

namespace {

// A name field (or any text from the server) as UTF-8, by the rule every screen uses.
std::string Text(const char* field, std::size_t size) { return WireText::Name(field, size); }
std::string Text(const std::string& text) { return WireText::Name(text.data(), text.size()); }

// Searches the info records linearly, bounded by both InfoCount and the array size, so an
// oversized count cannot read past the array. With duplicate slots the first match wins; an
// unknown slot yields "?".
std::string DriverName(const ResultsProbe& probe, std::uint8_t slot) {
  const TimingData& t = probe.Timing();
  const std::size_t n = std::min<std::size_t>(probe.InfoCount(), t.vehicleInfo.size());
  for (std::size_t i = 0; i < n; ++i)
    if (t.vehicleInfo[i].slot == slot) return Text(t.vehicleInfo[i].driverName, sizeof t.vehicleInfo[i].driverName);
  return "?";
}

std::string Seconds(float value) {
  // The negated comparison sends NaN as well as zero and negatives to "-". For example, 83.4567
  // prints as "83.457".
  if (!(value > 0.0f)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string StatusText(std::uint8_t flags) {
  // Indexed by VehicleFlags::Sector, so a value of 0 prints "S3", 1 prints "S1", 2 prints "S2" and
  // 3 prints "S?".
  static const char* const kSector[4] = {"S3", "S1", "S2", "S?"};
  std::string s = kSector[VehicleFlags::Sector(flags)];
  // Only these three finish states add a suffix. The pit and computer markers are appended
  // independently, giving for example "S1 PIT AI".
  switch (VehicleFlags::FinishStatus(flags)) {
    case VehicleFlags::kFinished: s += " FIN"; break;
    case VehicleFlags::kDidNotFinish: s += " DNF"; break;
    case VehicleFlags::kDisqualified: s += " DQ"; break;
    default: break;
  }
  if (VehicleFlags::InPits(flags)) s += " PIT";
  if (VehicleFlags::ComputerDriven(flags)) s += " AI";
  return s;
}

// The class of the car in `slot` as the context names it; "" without one.
std::string ClassOf(const ResultsProbe& probe, std::uint8_t slot) {
  const RaceContext* context = probe.Context();
  if (context == nullptr) return "";
  // Bounded by both the status vehicle count and the context vector size, so neither can make the
  // span reach past the stored vehicles.
  const std::size_t n = std::min<std::size_t>(probe.Timing().sessionStatus.vehicleCount, context->vehicles.size());
  return ClassStandings::ClassOf(std::span(context->vehicles.data(), n), slot);
}

std::string SessionClock(float seconds) {
  // NaN and negatives fail the first test, and the upper limit keeps the cast to long within
  // range. For example, 3725.9 becomes 3725, which prints as "1:02:05".
  if (!(seconds >= 0.0f) || seconds > 1e7f) return "-";
  const auto whole = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

// The smaller of the reported vehicle count and the array size; both printers loop only this far.
std::size_t UpdateCount(const TimingData& t) {
  return std::min<std::size_t>(t.sessionStatus.vehicleCount, t.vehicleUpdates.size());
}

}  // namespace

void ProbePrinter::PrintTable(std::ostream& out, const std::string& server, const ResultsProbe& probe,
                              const std::vector<RaceEvent>& events) {
  const TimingData& t = probe.Timing();
  const SessionInfoRecord& info = t.sessionInfo;
  const SessionStatusRecord& status = t.sessionStatus;
  char line[256];

  // The handshake line comes first, so it still appears when the rest of the snapshot holds no
  // data.
  out << "Server " << server << ": " << ResultsProbe::HandshakeText(probe.HandshakeResult(), probe.HandshakeVersion())
      << "\n";
  std::snprintf(line, sizeof line, "Track \"%s\"  %s (session %d)  time %.1f s of %.1f s",
                Text(info.trackName, sizeof info.trackName).c_str(), WireText::SessionName(info.sessionNumber).c_str(),
                info.sessionNumber, status.currentTime, info.endTime);
  out << line;
  // A lap limit is printed only when it lies from 1 to 9999; other values are left out.
  if (info.maxLaps > 0 && info.maxLaps < 10000) out << "  lap limit " << info.maxLaps;
  std::snprintf(line, sizeof line, "  lap length %.1f m\n", info.lapDistance);
  out << line;
  // An invalid status still lets the remaining lines print, with this note to mark that the
  // figures may be stale.
  if (status.valid != 1) out << "(no scoring report since the session started or ended)\n";
  out << static_cast<int>(status.vehicleCount) << " vehicles";
  if (status.bestLapTime > 0.0f)
    out << "  session best " << Seconds(status.bestLapTime) << " by " << DriverName(probe, status.bestLapSlot)
        << " (slot " << static_cast<int>(status.bestLapSlot) << ")";
  out << "\n";
  const RaceContext* context = probe.Context();
  // There are three cases: no context object at all, a context whose session record is not valid,
  // and a full context line.
  if (context == nullptr) {
    out << "Race context: not available from this server\n";
  } else if (context->session.valid != 1) {
    out << "Race context: no report yet\n";
  } else {
    const SessionContextRecord& c = context->session;
    std::snprintf(line, sizeof line,
                  "Phase %s  yellow %s  sector yellows %s%s%s  air %.1f C  track %.1f C  rain %.0f%%  wet %.0f%%\n",
                  WireText::GamePhase(c.gamePhase), WireText::YellowState(c.yellowFlagState),
                  c.sectorYellow[0] ? "1" : "-", c.sectorYellow[1] ? "2" : "-", c.sectorYellow[2] ? "3" : "-",
                  c.ambientTemperature, c.trackTemperature, c.rain * 100.0f, c.onPathWetness * 100.0f);
    out << line;
  }

  // Column widths here match the row format below, so headings line up with the values.
  std::snprintf(line, sizeof line, "%3s %4s %-24s %-10s %5s %8s %9s %9s %9s %8s %8s  %s\n", "Pos", "Slot", "Driver",
                "Class", "Laps", "LapDist", "Behind", "Last", "Best", "S1", "S2", "Status");
  out << line;
  // In order of place; records with the same or no place keep their array order.
  const std::size_t n = UpdateCount(t);
  // Each pass over places 0 to 255 rescans every record, so the rows come out sorted without
  // reordering the array. A record whose place is outside that range is never printed.
  for (int place = 0; place <= 255; ++place) {
    for (std::size_t i = 0; i < n; ++i) {
      const VehicleUpdateRecord& u = t.vehicleUpdates[i];
      if (u.place != place) continue;
      // The precisions .24 and .10 cut driver and class text to their column widths instead of
      // shifting later columns.
      std::snprintf(line, sizeof line, "%3d %4d %-24.24s %-10.10s %5d %8.1f %9.3f %9s %9s %8s %8s  %s\n", u.place,
                    u.slot, DriverName(probe, u.slot).c_str(), ClassOf(probe, u.slot).c_str(), u.laps, u.lapDistance, u.timeBehindLeader,
                    Seconds(u.lastLapTime).c_str(), Seconds(u.bestLapTime).c_str(), Seconds(u.sector1).c_str(),
                    Seconds(u.sector2).c_str(), StatusText(u.flags).c_str());
      out << line;
    }
  }

  // Events are printed in the order given, one per line, and the class bracket is added only when
  // a class is present.
  for (const RaceEvent& event : events) {
    out << "Event " << SessionClock(event.sessionTime) << "  " << RaceEventKindName(event.kind);
    if (!event.carClass.empty()) out << " [" << Text(event.carClass) << "]";
    out << "  " << Text(event.text) << "\n";
  }

  const TrackStrip& strip = probe.Strip();
  // With zero chunks the method returns before any strip output. A strip that has some chunks but
  // is incomplete is still described, and is labelled as incomplete.
  if (probe.StripChunksReceived() == 0) {
    out << "Track strip: none (the server has no outline of this track)\n";
    return;
  }
  out << "Track strip: " << (probe.StripComplete() ? "complete" : "incomplete") << ", " << strip.segmentCount
      << " segment(s):";
  for (const StripSegment& segment : strip.segments)
    out << " kind " << segment.kind << " with " << segment.pointCount << " points;";
  // Bounds are read as X from index 0 to 2 and Z from index 1 to 3; the JSON output keeps the raw
  // index order.
  std::snprintf(line, sizeof line, " X %.1f to %.1f, Z %.1f to %.1f\n", strip.bounds[0], strip.bounds[2],
                strip.bounds[1], strip.bounds[3]);
  out << line;
}

// The ordered_map keeps keys in insertion order, and float as the number type writes values as
// their float32 form rather than a widened double.
void ProbePrinter::PrintJson(std::ostream& out, const std::string& server, const ResultsProbe& probe,
                             bool withPoints, const std::vector<RaceEvent>& events) {
  // Keys in the order written; numbers of the records as the float32 they are
  // (non-finite ones as null).
  using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                    std::uint64_t, float>;
  const TimingData& t = probe.Timing();
  const SessionInfoRecord& info = t.sessionInfo;
  const SessionStatusRecord& status = t.sessionStatus;
  Json json;
  json["server"] = Text(server);
  json["handshake"] = {{"version", probe.HandshakeVersion()}, {"result", probe.HandshakeResult()}};
  json["session"] = {{"trackName", Text(info.trackName, sizeof info.trackName)},
                     {"sessionNumber", info.sessionNumber},
                     {"sessionName", WireText::SessionName(info.sessionNumber)},
                     {"endTime", info.endTime},
                     {"maxLaps", info.maxLaps},
                     {"lapDistance", info.lapDistance}};
  json["status"] = {{"valid", status.valid},
                    {"currentTime", status.currentTime},
                    {"vehicleCount", status.vehicleCount},
                    {"bestLapTime", status.bestLapTime},
                    {"bestLapSlot", status.bestLapSlot}};
  // Vehicles appear in array order, not sorted by place as in the table, so consumers must sort
  // them themselves if needed.
  Json vehicles = Json::array();
  const std::size_t n = UpdateCount(t);
  for (std::size_t i = 0; i < n; ++i) {
    const VehicleUpdateRecord& u = t.vehicleUpdates[i];
    // The class is null when there is no context, and otherwise it is whatever ClassOf returns,
    // which may be an empty string.
    vehicles.push_back({{"slot", u.slot},
                        {"driverName", DriverName(probe, u.slot)},
                        {"place", u.place},
                        {"laps", u.laps},
                        {"lapDistance", u.lapDistance},
                        {"timeBehindLeader", u.timeBehindLeader},
                        {"posX", u.posX},
                        {"posZ", u.posZ},
                        {"heading", u.heading},
                        {"bestLapTime", u.bestLapTime},
                        {"lastLapTime", u.lastLapTime},
                        {"sector1", u.sector1},
                        {"sector2", u.sector2},
                        {"flags", u.flags},
                        {"sector", VehicleFlags::Sector(u.flags)},
                        {"finishStatus", VehicleFlags::FinishStatus(u.flags)},
                        {"inPits", VehicleFlags::InPits(u.flags)},
                        {"computerDriven", VehicleFlags::ComputerDriven(u.flags)},
                        {"class", probe.Context() ? Json(ClassOf(probe, u.slot)) : Json()}});
  }
  json["vehicles"] = std::move(vehicles);
  // The JSON makes a missing context and an invalid one both null, while the table prints
  // different text for the two cases.
  if (const RaceContext* context = probe.Context(); context != nullptr && context->session.valid == 1) {
    const SessionContextRecord& c = context->session;
    json["context"] = {{"phase", WireText::GamePhase(c.gamePhase)},
                       {"yellow", WireText::YellowState(c.yellowFlagState)},
                       {"sectorYellows", {c.sectorYellow[0] != 0, c.sectorYellow[1] != 0, c.sectorYellow[2] != 0}},
                       {"startLight", c.startLight},
                       {"redLights", c.redLights},
                       {"rain", c.rain},
                       {"ambientTemperature", c.ambientTemperature},
                       {"trackTemperature", c.trackTemperature},
                       {"onPathWetness", c.onPathWetness},
                       {"offPathWetness", c.offPathWetness}};
  } else {
    json["context"] = nullptr;
  }
  Json eventList = Json::array();
  for (const RaceEvent& event : events) {
    Json cars = Json::array();
    // Each car name is converted separately, so the list keeps the same length and order as
    // event.cars.
    for (const std::string& car : event.cars) cars.push_back(Text(car));
    eventList.push_back({{"seq", event.sequence},
                         {"time", event.sessionTime},
                         {"kind", RaceEventKindName(event.kind)},
                         {"cars", std::move(cars)},
                         {"class", Text(event.carClass)},
                         {"text", Text(event.text)}});
  }
  json["events"] = std::move(eventList);
  const TrackStrip& strip = probe.Strip();
  // Zero chunks give a null trackStrip rather than an empty object, matching the early return in
  // PrintTable.
  if (probe.StripChunksReceived() == 0) {
    json["trackStrip"] = nullptr;
  } else {
    Json segments = Json::array();
    for (const StripSegment& segment : strip.segments) {
      Json s = {{"kind", segment.kind}, {"pointCount", segment.pointCount}};
      // The point list can be large, so it is included only when requested as [x, z] pairs;
      // pointCount is always present.
      if (withPoints) {
        Json points = Json::array();
        for (const StripPoint& p : segment.points) points.push_back({p.x, p.z});
        s["points"] = std::move(points);
      }
      segments.push_back(std::move(s));
    }
    json["trackStrip"] = {{"name", Text(strip.name)},
                          {"complete", probe.StripComplete()},
                          {"chunks", probe.StripChunksReceived()},
                          {"bounds", {strip.bounds[0], strip.bounds[1], strip.bounds[2], strip.bounds[3]}},
                          {"segments", std::move(segments)}};
  }
  // Every text went through WireText, so it is valid UTF-8; should one not be,
  // the writer replaces its bytes rather than ending the client.
  out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace circuitcast
