#include "ReplyHandler.h"

#include <algorithm>
#include <cstring>

#include "MessageBuilder.h"
#include "TimingHistory.h"
#include "TrackStrip.h"

namespace circuitcast {

ReplyHandler::HandshakeOutcome ReplyHandler::Handle(const MessageHeader& header, const std::uint8_t* body,
                                                    std::size_t bodyLength, TimingHistory* history,
                                                    TrackStrip* strip) {
  // The reader guarantees this; a direct caller (a fuzzer) may not.
  if (bodyLength + kHeaderSize != header.length) return HandshakeOutcome::kNone;
  ApplyChangeMask(header.changeMask);
  switch (header.type) {
    case kHandshakeInfo:
      return JudgeHandshake(header, body, bodyLength);
    case kUpdateData:
      StoreUpdateData(body, bodyLength, history);
      break;
    case kSessionInfo:
      StoreSessionInfo(body, bodyLength, history);
      break;
    case kVehicleInfo:
      StoreVehicleInfo(body, bodyLength, history);
      break;
    case kTrackstrip:
      StoreTrackstrip(body, bodyLength, strip);
      break;
    default:
      listener_.Log("Received unknown event!\n");
      break;
  }
  return HandshakeOutcome::kNone;
}

void ReplyHandler::ApplyChangeMask(std::uint8_t mask) {
  if (mask == 0) return;
  // Downstream viewers learn of the same changes.
  listener_.ChangesMarked(mask);
  // Asked for before the reply that carried the mask is stored.
  if (mask & ChangeBits::kSession) {
    listener_.RequestAgain(kSessionInfo);
    listener_.RequestAgain(kVehicleInfo);
  }
  if (mask & ChangeBits::kVehicles) listener_.RequestAgain(kVehicleInfo);
}

ReplyHandler::HandshakeOutcome ReplyHandler::JudgeHandshake(const MessageHeader& header, const std::uint8_t* body,
                                                            std::size_t bodyLength) {
  if (header.length != MessageBuilder::kHandshakeLength || bodyLength < sizeof(HandshakeRecord))
    return HandshakeOutcome::kDataError;
  const std::uint16_t version = static_cast<std::uint16_t>(body[0] | (body[1] << 8));
  switch (body[2]) {
    case kHandshakeAccepted:
      return version == kProtocolVersion ? HandshakeOutcome::kAccepted : HandshakeOutcome::kIncompatibleVersion;
    case kHandshakeIncompatibleVersion:
      return HandshakeOutcome::kIncompatibleVersion;
    case kHandshakePermissionDenied:
      return HandshakeOutcome::kPermissionDenied;
    case kHandshakeServerFull:
      return HandshakeOutcome::kServerFull;
    default:
      return HandshakeOutcome::kUnknownError;
  }
}

void ReplyHandler::StoreSessionInfo(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history) {
  if (bodyLength != sizeof(SessionInfoRecord)) {
    listener_.Log("Received SessionInfo event with wrong size!\n");
    return;
  }
  if (!history) return;
  std::memcpy(&history->sessionInfo, body, sizeof(SessionInfoRecord));
  // A new session header starts a new series of samples.
  history->ClearSamples();
  listener_.DataStored();
}

void ReplyHandler::StoreVehicleInfo(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history) {
  if (!history) return;
  // Counted in full: a record count above 255 must not wrap into a small one.
  std::size_t n = bodyLength / sizeof(VehicleInfoRecord);
  if (n > 0 && (history->vehicleUpdates.empty() || n > history->sessionStatus.vehicleCount)) {
    // Identities for cars this viewer does not have yet: ask again, by then the
    // UpdateData that brings them has been stored.
    listener_.RequestAgain(kVehicleInfo);
    n = 0;
  }
  if (history->vehicleInfo.empty()) return;
  n = std::min(n, history->vehicleInfo.size());
  if (n > 0) std::memcpy(history->vehicleInfo.data(), body, n * sizeof(VehicleInfoRecord));
  listener_.DataStored();
}

void ReplyHandler::StoreUpdateData(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history) {
  SessionStatusRecord status;
  // The records are counted by the status block; a body too short for them is
  // dropped whole rather than read past its end.
  if (bodyLength < sizeof status) {
    listener_.Log("Received UpdateData event with wrong size!\n");
    return;
  }
  std::memcpy(&status, body, sizeof status);
  const std::size_t n = status.vehicleCount;
  if (bodyLength < sizeof status + n * sizeof(VehicleUpdateRecord)) {
    listener_.Log("Received UpdateData event with wrong size!\n");
    return;
  }
  if (!history) return;
  const std::uint8_t oldCount = history->sessionStatus.vehicleCount;
  history->sessionStatus = status;
  history->Grow(status.vehicleCount);
  if (n > 0) std::memcpy(history->vehicleUpdates.data(), body + sizeof status, n * sizeof(VehicleUpdateRecord));
  history->AppendSample();
  if (oldCount == 0 && n > 0) listener_.FirstVehicles();
  listener_.DataStored();
}

void ReplyHandler::StoreTrackstrip(const std::uint8_t* body, std::size_t bodyLength, TrackStrip* strip) {
  if (!strip) return;
  // Nobody is told: the track map draws whatever the strip holds.
  if (!strip->ApplyChunk(body, bodyLength))
    listener_.Log("Received Trackstrip event that does not fit the track strip! Ignoring event.\n");
}

}  // namespace circuitcast
