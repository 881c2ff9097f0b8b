/*
 * Orders the cars of one sample by place and then fills in the class figures in a single pass. A
 * per-class Front keeps the class leader, the last car placed in that class and a running count.
 * Each row's class place, gap and interval come from that Front before the Front moves on to the
 * row's car. An overload takes the classes from the race-context records, and a hash of the class
 * name picks a palette colour.
 */
#include "ClassStandings.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "RaceAnalytics.h"
#include "WireText.h"

namespace circuitcast {

namespace {

// Only did-not-finish and disqualified count as out. Other finish states still get gaps.
bool Out(const VehicleUpdateRecord& r) {
  const std::uint8_t finish = VehicleFlags::FinishStatus(r.flags);
  return finish == VehicleFlags::kDidNotFinish || finish == VehicleFlags::kDisqualified;
}

// A best lap of zero or less means the car has no time.
bool HasBest(const VehicleUpdateRecord& r) { return r.bestLapTime > 0.0f; }

}  // namespace

std::vector<ClassStanding> ClassStandings::Compute(std::span<const VehicleUpdateRecord> updates,
                                                   const std::function<std::string(std::uint8_t slot)>& classOf,
                                                   bool race) {
  std::vector<std::size_t> order(updates.size());
  std::iota(order.begin(), order.end(), 0);
  // Place 0 means the simulator gave none: such cars go last.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // 256 is above any uint8_t place, so unplaced cars sort after all placed ones. For example,
    // places {0,2,1} sort as 1,2,0, and equal places fall back to slot order.
    const unsigned pa = updates[a].place == 0 ? 256u : updates[a].place;
    const unsigned pb = updates[b].place == 0 ? 256u : updates[b].place;
    return pa != pb ? pa < pb : updates[a].slot < updates[b].slot;
  });

  struct Front {
    const VehicleUpdateRecord* leader;
    const VehicleUpdateRecord* ahead;
    int count;
  };
  std::map<std::string, Front> classes;
  std::vector<ClassStanding> rows;
  rows.reserve(order.size());
  for (std::size_t index : order) {
    const VehicleUpdateRecord& car = updates[index];
    ClassStanding row;
    row.slot = car.slot;
    row.carClass = classOf ? classOf(car.slot) : std::string();
    row.place = car.place;
    // Only the first car of a class inserts, and it becomes that class's leader with no gap or
    // interval.
    auto [it, first] = classes.try_emplace(row.carClass, Front{&car, nullptr, 0});
    Front& front = it->second;
    row.classPlace = ++front.count;
    if (!first) {
      const VehicleUpdateRecord& leader = *front.leader;
      // Not null here: every earlier row of the class set ahead at the end of its loop step.
      const VehicleUpdateRecord& ahead = *front.ahead;
      if (race) {
        // As the overall standings: an out car shows no gap, a lapped one its
        // laps down, and an interval is never negative because the simulator
        // measures each gap at the car's own last timing point.
        if (!Out(car)) {
          row.lapsDown = RaceAnalytics::LapsBehind(leader, car);
          if (row.lapsDown == 0) {
            // The clamp keeps the gap at zero or more: a car at 12.4 s behind against a leader at
            // 12.6 s gives 0.
            row.gap = std::max(0.0f, car.timeBehindLeader - leader.timeBehindLeader);
            if (!Out(ahead)) row.interval = std::max(0.0f, car.timeBehindLeader - ahead.timeBehindLeader);
          }
        }
      } else if (HasBest(car)) {
        // The order follows place rather than best lap, so these differences can be negative.
        if (HasBest(leader)) row.gap = car.bestLapTime - leader.bestLapTime;
        if (HasBest(ahead)) row.interval = car.bestLapTime - ahead.bestLapTime;
      }
    }
    // This is set for out cars too, so the next car in the class finds an out car ahead and gets
    // no race interval.
    front.ahead = &car;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ClassStanding> ClassStandings::Compute(std::span<const VehicleUpdateRecord> updates,
                                                   std::span<const VehicleContextRecord> context, bool race) {
  // ClassOf scans the context for each car, matching the first record with the same slot.
  return Compute(updates, [&](std::uint8_t slot) { return ClassOf(context, slot); }, race);
}

std::string ClassStandings::ClassName(const VehicleContextRecord& record) {
  return WireText::Name(record.vehicleClass, sizeof record.vehicleClass);
}

std::string ClassStandings::ClassOf(std::span<const VehicleContextRecord> context, std::uint8_t slot) {
  for (const VehicleContextRecord& record : context)
    if (record.slot == slot) return ClassName(record);
  return {};
}

int ClassStandings::ColourIndex(std::string_view carClass) {
  if (carClass.empty()) return -1;
  std::uint32_t hash = 2166136261u;
  for (const char c : carClass) {
    // Bytes are taken as unsigned, so non-ASCII names hash the same way on every side.
    hash ^= static_cast<unsigned char>(c);
    // Unsigned multiplication wraps modulo 2^32, which the 32-bit hash relies on.
    hash *= 16777619u;
  }
  // With 8 colours, any non-empty name maps into 0 to 7.
  return static_cast<int>(hash % kPalette.size());
}

const char* ClassStandings::Colour(std::string_view carClass) {
  const int index = ColourIndex(carClass);
  return index < 0 ? kNoClassColour : kPalette[static_cast<std::size_t>(index)];
}

}  // namespace circuitcast
