#include "AnswerRequest.h"

#include <cstdio>

namespace circuitcast {

namespace {

void SendReply(RequestContext& context, std::uint8_t type, std::size_t length) {
  if (!context.Send(context.ReplyBuffer().data(), length))
    context.Log(std::string("Error processing ") + MessageTypeName(type) + " request.\n");
}

void LogUnknown(RequestContext& context, std::uint8_t type) {
  char text[96];
  std::snprintf(text, sizeof text, "Received unknown message type (%d) from %s.\n", type,
                context.PeerText().c_str());
  context.Log(text);
}

}  // namespace

void AnswerRequest(RequestContext& context, std::uint8_t type) {
  RequestPacer& pacer = context.Pacer();
  MessageBuilder::Buffer& out = context.ReplyBuffer();
  std::size_t length = 0;

  switch (type) {
    case kHandshakeInfo: {
      pacer.UpdateChangeMask(context.Marks());
      pacer.pending[kHandshakeInfo] = 0;
      const bool accepted = context.ConnectionLimit() >= context.OpenConnections();
      length = MessageBuilder::HandshakeReply(accepted ? kHandshakeAccepted : kHandshakeServerFull, out);
      break;
    }
    case kUpdateData:
    case kSessionInfo:
    case kVehicleInfo: {
      pacer.UpdateChangeMask(context.Marks());
      pacer.pending[type] = 0;
      const std::uint8_t mask = pacer.changeMask;
      pacer.changeMask = 0;
      // Copy under the server's guard; send after it is released so a slow
      // viewer never holds up the capture.
      context.ReadSnapshot([&](const SnapshotView& view) {
        if (type == kUpdateData)
          length = MessageBuilder::UpdateDataReply(mask, *view.status, view.updates, out);
        else if (type == kSessionInfo)
          length = MessageBuilder::SessionInfoReply(mask, *view.sessionInfo, out);
        else
          length = MessageBuilder::VehicleInfoReply(mask, view.infos, view.status->vehicleCount, out);
      });
      break;
    }
    case kTrackstrip: {
      pacer.pending[kTrackstrip] = 0;
      std::shared_ptr<const TrackStrip> strip = context.ReadyStrip();
      if (!strip) return;
      MessageBuilder::TrackstripChunks(*strip, out, [&](const std::uint8_t* data, std::size_t size) {
        if (context.Send(data, size)) return true;
        context.Log("Error processing Trackstrip request.\n");
        return false;
      });
      return;
    }
    case kVehicleContext:
    case kSessionContext:
    case kRaceControl: {
      if (!context.KeepsRaceContext()) {
        LogUnknown(context, type);
        return;
      }
      pacer.pending[type] = 0;
      pacer.contextAsked = true;
      // Answered even before the first report (no cars, an invalid session
      // record, no messages), so a viewer can tell "nothing yet" from a server
      // that never answers. The change mask stays for the original replies.
      context.ReadRaceContext([&](const RaceContext& race, std::uint8_t vehicleCount) {
        if (type == kVehicleContext)
          length = MessageBuilder::VehicleContextReply(0, race.vehicles.data(), vehicleCount, out);
        else if (type == kSessionContext)
          length = MessageBuilder::SessionContextReply(0, race.session, out);
        else
          length = MessageBuilder::RaceControlReply(0, race.messages, pacer.raceControlFrom, out);
      });
      break;
    }
    default:
      LogUnknown(context, type);
      return;
  }
  if (length) SendReply(context, type, length);
}

void AnswerIfAdmitted(RequestContext& context, std::uint8_t type) {
  // A server without race context treats its types as unknown: logged at once, never paced.
  if (IsContextType(type) && !context.KeepsRaceContext()) {
    LogUnknown(context, type);
    return;
  }
  if (context.Pacer().Admit(type)) AnswerRequest(context, type);
}

void AnswerPending(RequestContext& context) {
  for (std::uint8_t type = 0; type < kAllMessageTypeCount; ++type)
    if (context.Pacer().pending[type]) AnswerRequest(context, type);
}

}  // namespace circuitcast
