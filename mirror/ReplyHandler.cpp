#include "ReplyHandler.h"

#include <algorithm>
#include <cstring>

#include "MessageDecoder.h"
#include "RaceContext.h"
#include "TimingHistory.h"
#include "TrackStrip.h"

namespace circuitcast {

ReplyHandler::HandshakeOutcome ReplyHandler::Handle(const MessageHeader& header, const std::uint8_t* body,
                                                    std::size_t bodyLength, TimingHistory* history,
                                                    TrackStrip* strip, RaceContext* context) {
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
    case kVehicleContext:
    case kSessionContext:
    case kRaceControl:
      StoreContext(header, body, bodyLength, context);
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
  // Set only for a client that has asked the race-context types.
  if (mask & ChangeBits::kVehicleContext) listener_.RequestAgain(kVehicleContext);
  if (mask & ChangeBits::kSessionContext) listener_.RequestAgain(kSessionContext);
  if (mask & ChangeBits::kRaceControl) listener_.RequestAgain(kRaceControl);
}

ReplyHandler::HandshakeOutcome ReplyHandler::JudgeHandshake(const MessageHeader& header, const std::uint8_t* body,
                                                            std::size_t bodyLength) {
  switch (MessageDecoder::Handshake(header, body, bodyLength).outcome) {
    case circuitcast::HandshakeOutcome::kAccepted:
      return HandshakeOutcome::kAccepted;
    case circuitcast::HandshakeOutcome::kDataError:
      return HandshakeOutcome::kDataError;
    case circuitcast::HandshakeOutcome::kIncompatibleVersion:
      return HandshakeOutcome::kIncompatibleVersion;
    case circuitcast::HandshakeOutcome::kPermissionDenied:
      return HandshakeOutcome::kPermissionDenied;
    case circuitcast::HandshakeOutcome::kServerFull:
      return HandshakeOutcome::kServerFull;
    case circuitcast::HandshakeOutcome::kUnknownError:
      break;
  }
  return HandshakeOutcome::kUnknownError;
}

void ReplyHandler::StoreSessionInfo(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history) {
  SessionInfoRecord info;
  if (!MessageDecoder::SessionInfo(body, bodyLength, info)) {
    listener_.Log("Received SessionInfo event with wrong size!\n");
    return;
  }
  if (!history) return;
  history->sessionInfo = info;
  // A new session header starts a new series of samples.
  history->ClearSamples();
  listener_.DataStored();
}

void ReplyHandler::StoreVehicleInfo(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history) {
  if (!history) return;
  VehicleInfoFields records;
  // More records than any server can have count as more than this viewer has.
  const bool counted = MessageDecoder::VehicleInfo(body, bodyLength, records);
  std::size_t n = counted ? records.count : bodyLength / sizeof(VehicleInfoRecord);
  if (n > 0 && (!counted || history->vehicleUpdates.empty() || n > history->sessionStatus.vehicleCount)) {
    // Identities for cars this viewer does not have yet: ask again, by then the
    // UpdateData that brings them has been stored.
    listener_.RequestAgain(kVehicleInfo);
    n = 0;
  }
  if (history->vehicleInfo.empty()) return;
  n = std::min(n, history->vehicleInfo.size());
  for (std::size_t i = 0; i < n; ++i) history->vehicleInfo[i] = records.Record(i);
  listener_.DataStored();
}

void ReplyHandler::StoreUpdateData(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history) {
  // The records are counted by the status block; a body too short for them is
  // dropped whole rather than read past its end.
  UpdateDataFields fields;
  if (!MessageDecoder::UpdateData(body, bodyLength, fields)) {
    listener_.Log("Received UpdateData event with wrong size!\n");
    return;
  }
  if (!history) return;
  const SessionStatusRecord& status = fields.status;
  const std::size_t n = fields.count;
  const std::uint8_t oldCount = history->sessionStatus.vehicleCount;
  history->sessionStatus = status;
  history->Grow(status.vehicleCount);
  if (n > 0) fields.CopyRecords(history->vehicleUpdates.data());
  history->AppendSample();
  if (oldCount == 0 && n > 0) listener_.FirstVehicles();
  listener_.DataStored();
}

void ReplyHandler::StoreTrackstrip(const std::uint8_t* body, std::size_t bodyLength, TrackStrip* strip) {
  if (!strip) return;
  // Nobody is told: the track map draws whatever the strip holds.
  if (!MessageDecoder::TrackstripChunk(body, bodyLength, *strip))
    listener_.Log("Received Trackstrip event that does not fit the track strip! Ignoring event.\n");
}

void ReplyHandler::StoreContext(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength,
                                RaceContext* context) {
  // Decoded into locals first: a malformed reply changes nothing.
  const auto type = static_cast<MessageType>(header.type);
  bool changed = false;
  if (type == kVehicleContext) {
    std::vector<VehicleContextRecord> records(TimingData::kMaxVehicles);
    std::size_t count = 0;
    if (!MessageDecoder::VehicleContext(body, bodyLength, records.data(), records.size(), count)) {
      listener_.Log("Received VehicleContext event with wrong size!\n");
      return;
    }
    if (!context) return;
    // Records past the reply's cars are cleared, so none outlives its car.
    context->vehicles.resize(records.size());
    changed = std::memcmp(context->vehicles.data(), records.data(), records.size() * sizeof records[0]) != 0;
    if (changed) context->vehicles.swap(records);
  } else if (type == kSessionContext) {
    SessionContextRecord session;
    if (!MessageDecoder::SessionContext(body, bodyLength, session)) {
      listener_.Log("Received SessionContext event with wrong size!\n");
      return;
    }
    if (!context) return;
    changed = std::memcmp(&context->session, &session, sizeof session) != 0;
    context->session = session;
  } else {
    std::vector<RaceControlMessage> messages;
    if (!MessageDecoder::RaceControl(body, bodyLength, messages)) {
      listener_.Log("Received RaceControl event with wrong size!\n");
      return;
    }
    if (!context) return;
    changed = MergeRaceControl(messages, *context);
  }
  listener_.ContextStored(type, changed);
}

bool ReplyHandler::MergeRaceControl(const std::vector<RaceControlMessage>& received, RaceContext& context) {
  bool added = false;
  for (const RaceControlMessage& m : received) {
    if (!context.messages.empty()) {
      // Sequences count up and may wrap: "after" is a signed difference.
      const std::uint32_t newest = context.messages.back().sequence;
      if (static_cast<std::int32_t>(m.sequence - newest) <= 0) {
        bool kept = false;
        for (const RaceControlMessage& k : context.messages)
          if (k.sequence == m.sequence && k.text == m.text) kept = true;
        if (kept) continue;
        context.messages.clear();
      }
    }
    context.messages.push_back(m);
    if (context.messages.size() > RaceContext::kMaxMessagesKept) context.messages.pop_front();
    context.nextSequence = m.sequence + 1;
    added = true;
  }
  return added;
}

}  // namespace circuitcast
