#include "RelayData.h"

#include <cstring>

#include "RelaySnapshot.h"

namespace circuitcast {

void RelayData::ReadSnapshot(const RequestContext::SnapshotReader& reader) { ReadRelaySnapshot(&history, reader); }

bool RelayData::SampleStored(std::int32_t countBefore) {
  // A window that drops old samples keeps the count; the newest time tells.
  const bool added = history.SampleCount() > 0 &&
                     (history.SampleCount() > countBefore || lastSampleTime_ != history.Samples().back().status.currentTime);
  if (added) {
    lastSampleTime_ = history.Samples().back().status.currentTime;
    ++samples;
  }
  return added;
}

bool RelayData::TrackNamed() {
  if (history.sessionStatus.valid == 0) return false;
  const char* trackName = history.sessionInfo.trackName;
  const std::string name(trackName, strnlen(trackName, sizeof history.sessionInfo.trackName));
  if (name.empty() || (receiving.HasName() && receiving.name == name)) return false;
  BeginTrack(name);
  return true;
}

void RelayData::BeginTrack(const std::string& name) {
  receiving.SetName(name.c_str());
  receiving.SetSegmentCount(0);
  receiving.SetReady(false);
  chunks_.clear();
  pointsReceived_ = 0;
  complete_ = false;
  served_.reset();
}

bool RelayData::ChunkStored(const std::uint8_t* body, std::size_t bodyLength) {
  // The reply handling has checked the chunk against its own table; a chunk it
  // refused leaves the strip not ready or its points short of the total.
  if (complete_ || !receiving.IsReady() || bodyLength < 1) return false;
  const std::size_t s = body[0];
  const std::size_t at = 1 + 5 * s;
  if (bodyLength < at + 9) return false;
  const std::uint8_t segment = body[at];
  const std::uint32_t first = static_cast<std::uint32_t>(body[at + 1] | (body[at + 2] << 8) | (body[at + 3] << 16) |
                                                         (static_cast<std::uint32_t>(body[at + 4]) << 24));
  const std::uint32_t count = static_cast<std::uint32_t>(body[at + 5] | (body[at + 6] << 8) | (body[at + 7] << 16) |
                                                         (static_cast<std::uint32_t>(body[at + 8]) << 24));
  // A chunk sent twice (a request answered twice) counts once.
  if (chunks_.emplace(segment, first).second) pointsReceived_ += count;
  if (pointsReceived_ < receiving.TotalPoints()) return false;

  // Served from a copy, so a viewer is never sent half an outline.
  auto copy = std::make_shared<TrackStrip>();
  copy->SetName(receiving.name.c_str());
  copy->segmentCount = receiving.segmentCount;
  copy->segments = receiving.segments;
  for (int i = 0; i < 4; ++i) copy->bounds[i] = receiving.bounds[i];
  copy->SetReady(true);
  served_ = std::move(copy);
  complete_ = true;
  return true;
}

void RelayData::DropPartialTrack() {
  if (complete_) return;
  receiving.SetName(nullptr);
  receiving.SetSegmentCount(0);
  receiving.SetReady(false);
  chunks_.clear();
  pointsReceived_ = 0;
}

void RelayData::ContextStored(MessageType type, bool changed) {
  contextAnswered = true;
  if (!changed) return;
  marks.Mark(type == kVehicleContext   ? ChangeBits::kVehicleContext
             : type == kSessionContext ? ChangeBits::kSessionContext
                                       : ChangeBits::kRaceControl);
}

}  // namespace circuitcast
