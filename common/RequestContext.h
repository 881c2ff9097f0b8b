#pragma once
// What a results server gives the shared request answering for one connection:
// its pacer, its change marks, its connection limit and count, where the data
// comes from, a way to send bytes and a log. Three servers implement it: the
// plug-in's threaded server (ClientConnection), the desktop viewer's
// event-driven relay (RelayConnection) and the headless relay's binary side on
// its I/O thread (BinaryConnection).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ChangeMarks.h"
#include "MessageBuilder.h"
#include "RaceContext.h"
#include "RequestPacer.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace circuitcast {

/// The records a reply is built from, valid only inside SnapshotReader.
struct SnapshotView {
  const SessionInfoRecord* sessionInfo;
  /// Status to send with UpdateData; its vehicleCount is the n of every reply.
  const SessionStatusRecord* status;
  const VehicleUpdateRecord* updates;  // at least status->vehicleCount records
  const VehicleInfoRecord* infos;      // at least status->vehicleCount records
};

class RequestContext {
 public:
  using SnapshotReader = std::function<void(const SnapshotView&)>;
  /// The race context and the snapshot's vehicle count (the number of valid
  /// vehicle records), valid only inside the call.
  using RaceContextReader = std::function<void(const RaceContext&, std::uint8_t vehicleCount)>;

  virtual ~RequestContext() = default;

  virtual RequestPacer& Pacer() = 0;
  virtual const ChangeMarks& Marks() = 0;
  virtual int ConnectionLimit() = 0;
  /// Open connections of the server, this one included.
  virtual int OpenConnections() = 0;

  /// Calls `reader` with the server's data while nothing can change it (the
  /// plug-in holds its snapshot mutex; both relays hold their history's busy
  /// flag, on the one thread that also writes the history).
  virtual void ReadSnapshot(const SnapshotReader& reader) = 0;
  /// True when this server keeps a race context and answers its types (5-7);
  /// a server that does not logs them as unknown types, as before they existed.
  virtual bool KeepsRaceContext() { return false; }
  /// Calls `reader` with the race context under the same guard as ReadSnapshot.
  /// Only called when KeepsRaceContext is true.
  virtual void ReadRaceContext(const RaceContextReader& reader) { (void)reader; }

  /// The track strip when it is complete, else nullptr. The caller may read it
  /// for as long as it holds the returned pointer.
  virtual std::shared_ptr<const TrackStrip> ReadyStrip() = 0;

  /// Sends one whole message; true when every byte went out.
  virtual bool Send(const std::uint8_t* data, std::size_t length) = 0;
  virtual void Log(const std::string& text) = 0;
  /// The peer's address as text, for log lines: dotted IPv4, or IPv6 text
  /// where the peer came over IPv6; "0.0.0.0" when it cannot be read.
  virtual std::string PeerText() = 0;

  /// Reply buffer of this connection (or of the relay), reused for every reply.
  virtual MessageBuilder::Buffer& ReplyBuffer() = 0;

  /// True once the server has given up on the connection (its peer stopped
  /// reading and its replies piled up): the request loop answers nothing more.
  virtual bool Abandoned() { return false; }
};

}  // namespace circuitcast
