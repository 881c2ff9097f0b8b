#pragma once
// What a viewer does with one whole reply from a results server, apart from the
// socket: stores UpdateData, SessionInfo and VehicleInfo in a timing history,
// Trackstrip chunks in a track strip and the race-context replies in a race
// context, checks each body's size first, and reports
// through its listener what the client must do about it (ask again, tell the
// frame, mark the relay's changes, log). A HandshakeInfo reply is only judged;
// the client acts on the outcome. Holds no data of its own and needs no toolkit,
// so the fuzz harness runs the same code the viewer does.
// Owned by the results client; called on the thread that owns the history (the
// user-interface thread in the viewer).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MessageHeader.h"
#include "RaceContext.h"

namespace circuitcast {

class TimingHistory;
class TrackStrip;

class ReplyHandler {
 public:
  /// What the handler needs from outside. Every call is made from inside Handle.
  class Listener {
   public:
    virtual ~Listener() = default;
    /// Asks the server for a reply of `type` (a changed session or vehicle set).
    virtual void RequestAgain(MessageType type) = 0;
    /// A reply's payload was stored in the history.
    virtual void DataStored() = 0;
    /// The first UpdateData with cars after none has been stored.
    virtual void FirstVehicles() = 0;
    /// A reply carried the non-zero change `mask`; called before any request it causes.
    virtual void ChangesMarked(std::uint8_t mask) = 0;
    /// A log line, with its line end.
    virtual void Log(const char* text) = 0;
    /// A race-context reply of `type` (5-7) was stored; `changed` when it
    /// differed from what was held (new cars' context, a new session record,
    /// new race-control messages).
    virtual void ContextStored(MessageType type, bool changed) {
      (void)type;
      (void)changed;
    }
  };

  /// How a HandshakeInfo reply came out; kNone for every other reply.
  enum class HandshakeOutcome {
    kNone,
    kAccepted,
    kDataError,             // wrong length
    kIncompatibleVersion,   // the server says so, or accepts with another version
    kPermissionDenied,
    kServerFull,
    kUnknownError,          // any other result code
  };

  /// `listener` is not owned and must outlive the handler.
  explicit ReplyHandler(Listener& listener) : listener_(listener) {}

  /// Acts on one reply: `body` holds its `bodyLength` bytes after the header.
  /// A length that disagrees with header.length is ignored whole. `history` and
  /// `strip` may be null (nothing to store into); neither is owned. So may
  /// `context`: race-context replies are then dropped unlogged.
  HandshakeOutcome Handle(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength,
                          TimingHistory* history, TrackStrip* strip, RaceContext* context = nullptr);

  /// Stores race-control messages as a server answered them into `context`:
  /// those after the newest kept are added (oldest forgotten beyond the kept
  /// count); one already kept is skipped, so a reconnection's repeat adds
  /// nothing. A message older than the newest kept that is not among them means
  /// the server counts afresh (it restarted): what was kept is dropped and its
  /// numbering taken. Returns true when anything was added.
  static bool MergeRaceControl(const std::vector<RaceControlMessage>& received, RaceContext& context);

 private:
  void ApplyChangeMask(std::uint8_t mask);
  HandshakeOutcome JudgeHandshake(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength);
  void StoreUpdateData(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history);
  void StoreSessionInfo(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history);
  void StoreVehicleInfo(const std::uint8_t* body, std::size_t bodyLength, TimingHistory* history);
  void StoreTrackstrip(const std::uint8_t* body, std::size_t bodyLength, TrackStrip* strip);
  void StoreContext(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength,
                    RaceContext* context);

  Listener& listener_;
};

}  // namespace circuitcast
