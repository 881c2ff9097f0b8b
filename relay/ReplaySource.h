#pragma once
// The relay's upstream when it replays a recording instead of following a
// server: plays the file's samples on a timer at their recorded pace times a
// speed, from a chosen session time, and hands each one to the relay's data as
// the wire reply a live upstream would have sent (the same reply handling,
// the same change marks, the same outline chunks), then tells the relay
// through the upstream's observer. So binary viewers, chained relays and the
// page see what they would have seen live. At the end of the recording the
// last state stays served and the upstream is reported lost (stale), as when
// a live upstream stops sending.
//
// Owned by the Relay; every member runs on the I/O thread of `io`.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "MessageReader.h"
#include "RecordingReader.h"
#include "ReplayClock.h"
#include "ReplyHandler.h"
#include "RequestContext.h"
#include "UpstreamClient.h"

namespace circuitcast {

class RelayData;
class RelayLog;

class ReplaySource : private ReplyHandler::Listener {
 public:
  struct Options {
    std::string path;
    double speed = 1.0;           // within ReplayClock's range
    std::optional<double> from;   // session seconds; none: the first sample
  };
  /// Receives every sample before the starting one, in order, with the race
  /// context the live relay held when it came (empty where none was
  /// recorded), so the analytics and the race-control feed hold the session
  /// up to there.
  using Prime = std::function<void(const SnapshotView&, const RaceContext&)>;

  ReplaySource(boost::asio::io_context& io, Options options, RelayData& data, RelayLog& log,
               UpstreamClient::Observer& observer, Prime prime);
  ~ReplaySource() override;
  ReplaySource(const ReplaySource&) = delete;
  ReplaySource& operator=(const ReplaySource&) = delete;

  /// Opens the recording and checks the options against it; false with the
  /// reason in `error` ("<file>: <what is wrong>", or what is wrong with
  /// --from or --speed). Nothing is delivered yet.
  bool Open(std::string& error);
  /// Delivers the state at the starting time (header, cars, outline, the
  /// sample) and plays on from there. Open must have succeeded.
  void Start();
  /// Cancels the timer; nothing is delivered after it.
  void Stop();

  /// The last sample has been delivered.
  bool Finished() const { return finished_; }

 private:
  void Prepare();
  void Tick();
  void Schedule();
  bool Deliver(std::size_t index);
  void AnswerRequests();
  /// Hands the relay the recorded race context up to session time `time`
  /// (the rows stored at it too when `inclusive`) as the replies a live
  /// upstream sent: the newest session and car records, the new lines.
  void FeedContext(double time, bool inclusive);
  void Feed(const std::uint8_t* bytes, std::size_t size);
  void HandleReply(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength);
  void Finish();
  void Fail(const std::string& why);

  // ReplyHandler::Listener
  void RequestAgain(MessageType type) override;
  void DataStored() override;
  void FirstVehicles() override {}
  void ChangesMarked(std::uint8_t mask) override;
  void Log(const char* text) override;
  void ContextStored(MessageType type, bool changed) override;

  Options options_;
  RelayData& data_;
  RelayLog& log_;
  UpstreamClient::Observer& observer_;
  Prime prime_;

  std::unique_ptr<RecordingReader> reader_;
  std::vector<double> times_;  // session time of every sample, in order
  std::size_t start_ = 0;      // index of the first sample delivered
  std::size_t next_ = 0;       // index of the next sample to deliver
  std::optional<ReplayClock> clock_;
  std::shared_ptr<TrackStrip> outline_;  // the recorded outline, or none
  std::vector<VehicleInfoRecord> identities_;  // the list last delivered
  const RecordingReader::ContextRows* context_ = nullptr;  // held by reader_
  // The first context rows not yet handed over.
  std::size_t sessionRow_ = 0, vehicleRow_ = 0, lineRow_ = 0;

  boost::asio::steady_timer timer_;
  MessageReader wire_;
  ReplyHandler replies_{*this};
  MessageBuilder::Buffer reply_{};
  // Requests the reply handling made, answered after the reply that caused them.
  bool wantSession_ = false;
  bool wantVehicles_ = false;
  bool wantTrack_ = false;
  bool vehiclesSeen_ = false;
  bool stopped_ = true;
  bool finished_ = false;
};

}  // namespace circuitcast
