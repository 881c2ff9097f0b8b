#include "ReplaySource.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include "RelayData.h"
#include "RelayLog.h"

namespace circuitcast {

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

bool SameIdentities(const std::vector<VehicleInfoRecord>& a, const std::vector<VehicleInfoRecord>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

}  // namespace

ReplaySource::ReplaySource(boost::asio::io_context& io, Options options, RelayData& data, RelayLog& log,
                           UpstreamClient::Observer& observer, Prime prime)
    : options_(std::move(options)),
      data_(data),
      log_(log),
      observer_(observer),
      prime_(std::move(prime)),
      timer_(io) {}

ReplaySource::~ReplaySource() { Stop(); }

bool ReplaySource::Open(std::string& error) {
  reader_ = RecordingReader::Open(options_.path, error);
  if (!reader_) return false;
  const RecordingReader::Summary& info = reader_->Info();
  if (info.firstTime < 0.0) {
    error = options_.path + ": no samples to replay";
    return false;
  }
  // One pass over the whole file: the time of every sample (what the clock
  // paces), and a file damaged anywhere is refused now rather than mid-replay.
  times_.clear();
  if (!reader_->ForEachSample([this](const RecordedSample& sample,
                                     std::span<const VehicleInfoRecord>) {
        times_.push_back(sample.status.currentTime);
      },
                              error))
    return false;
  if (times_.empty()) {
    error = options_.path + ": no samples to replay";
    return false;
  }
  // The pacing needs times that only go forward; a file whose do not was
  // altered, and would leave the timer nothing ever due.
  for (std::size_t i = 0; i < times_.size(); ++i) {
    if (!std::isfinite(times_[i]) || (i > 0 && !(times_[i] > times_[i - 1]))) {
      error = options_.path + ": damaged recording (sample times out of order)";
      return false;
    }
  }
  clock_.emplace(times_.front(), times_.back());
  const auto now = ReplayClock::Wall::clock::now();
  if (!clock_->SetSpeed(options_.speed, now)) {
    error = "--speed " + Number(options_.speed) + ": not between " + Number(ReplayClock::kMinSpeed) + " and " +
            Number(ReplayClock::kMaxSpeed);
    return false;
  }
  const double from = options_.from.value_or(times_.front());
  if (!clock_->Seek(from, now)) {
    error = "--from " + Number(from) + ": outside the recording " + options_.path + " (session time " +
            Number(times_.front()) + " to " + Number(times_.back()) + " s)";
    return false;
  }
  start_ = clock_->DueIndex(times_, now);
  if (start_ == ReplayClock::kNone) start_ = 0;

  // The race context (none in a file made before it was recorded): a damaged
  // one is refused now too.
  context_ = reader_->Context(error);
  if (!context_) return false;

  auto strip = std::make_shared<TrackStrip>();
  if (reader_->ReadTrack(*strip, error)) {
    outline_ = std::move(strip);
  } else if (!error.empty()) {
    return false;
  }
  return true;
}

void ReplaySource::Start() {
  if (!reader_ || !clock_) return;
  stopped_ = false;
  finished_ = false;
  log_.Line("Replaying " + options_.path + " from session time " + Number(clock_->TimeAt({})) + " s at speed " +
            Number(clock_->Speed()) + ".\n");
  Prepare();
  clock_->Play(ReplayClock::Wall::clock::now());
  next_ = start_;
  Tick();
}

void ReplaySource::Stop() {
  stopped_ = true;
  timer_.cancel();
}

void ReplaySource::Prepare() {
  const RecordingReader::Summary& info = reader_->Info();
  // What went before the start, for the analytics only: viewers are served
  // from the starting sample on.
  if (start_ > 0 && prime_) {
    std::size_t index = 0;
    std::vector<VehicleInfoRecord> infos;
    std::string error;
    // The context as the live relay held it at each sample: the rows stored
    // before its time (those at its time were answered after it).
    RaceContext context;
    std::size_t sessionRow = 0, vehicleRow = 0, lineRow = 0;
    const bool whole = reader_->ForEachSample(
        [&](const RecordedSample& sample, std::span<const VehicleInfoRecord> identities) {
          if (index++ >= start_) return;
          const double time = sample.status.currentTime;
          for (; sessionRow < context_->sessions.size() && context_->sessions[sessionRow].time < time; ++sessionRow)
            context.session = context_->sessions[sessionRow].record;
          for (; vehicleRow < context_->vehicles.size() && context_->vehicles[vehicleRow].time < time; ++vehicleRow) {
            const auto& records = context_->vehicles[vehicleRow].records;
            context.vehicles.assign(TimingData::kMaxVehicles, VehicleContextRecord{});
            std::copy(records.begin(), records.end(), context.vehicles.begin());
          }
          for (; lineRow < context_->lines.size() && context_->lines[lineRow].time < time; ++lineRow)
            ReplyHandler::MergeRaceControl({context_->lines[lineRow].message}, context);
          // A view carries an identity for every car of its status.
          infos.assign(identities.begin(), identities.end());
          if (infos.size() < sample.status.vehicleCount) infos.resize(sample.status.vehicleCount);
          const SnapshotView view{&info.header, &sample.status, sample.records.data(), infos.data()};
          prime_(view, context);
        },
        error);
    if (!whole) log_.Line("ERROR: " + error + ".\n");
  }
  // A live upstream's first replies: the header (which empties the samples),
  // and the cars once the first sample has brought them.
  const std::size_t length = MessageBuilder::SessionInfoReply(0, info.header, reply_);
  Feed(reply_.data(), length);
  wantVehicles_ = true;
  // The context the live relay held when the starting sample came.
  sessionRow_ = vehicleRow_ = lineRow_ = 0;
  FeedContext(times_[start_], false);
}

void ReplaySource::FeedContext(double time, bool inclusive) {
  if (!context_) return;
  const auto due = [time, inclusive](double rowTime) { return inclusive ? rowTime <= time : rowTime < time; };
  // Only the newest record of each kind matters: a live relay keeps no other.
  std::optional<std::size_t> session, vehicles;
  for (; sessionRow_ < context_->sessions.size() && due(context_->sessions[sessionRow_].time); ++sessionRow_)
    session = sessionRow_;
  for (; vehicleRow_ < context_->vehicles.size() && due(context_->vehicles[vehicleRow_].time); ++vehicleRow_)
    vehicles = vehicleRow_;
  if (session) {
    const std::size_t length =
        MessageBuilder::SessionContextReply(0, context_->sessions[*session].record, reply_);
    Feed(reply_.data(), length);
  }
  if (vehicles) {
    const auto& records = context_->vehicles[*vehicles].records;
    const std::size_t length = MessageBuilder::VehicleContextReply(
        0, records.data(), static_cast<std::uint8_t>(std::min<std::size_t>(records.size(), 255)), reply_);
    Feed(reply_.data(), length);
  }
  // The lines in the order they came, at most a reply's worth at a time.
  std::deque<RaceControlMessage> lines;
  const auto flush = [&] {
    if (lines.empty()) return;
    std::uint32_t from = lines.front().sequence;
    const std::size_t length = MessageBuilder::RaceControlReply(0, lines, from, reply_);
    Feed(reply_.data(), length);
    lines.clear();
  };
  for (; lineRow_ < context_->lines.size() && due(context_->lines[lineRow_].time); ++lineRow_) {
    // A numbering that starts again goes in a reply of its own, as it came.
    if (!lines.empty() &&
        (lines.size() == RaceContext::kMaxMessagesKept ||
         static_cast<std::int32_t>(context_->lines[lineRow_].message.sequence - lines.back().sequence) <= 0))
      flush();
    lines.push_back(context_->lines[lineRow_].message);
  }
  flush();
}

void ReplaySource::Tick() {
  if (stopped_) return;
  const auto now = ReplayClock::Wall::clock::now();
  const std::size_t due = clock_->DueIndex(times_, now);
  // Every sample that fell due is delivered, in order, as a live upstream would
  // have sent each: the analytics see them all even after a late timer.
  while (due != ReplayClock::kNone && next_ <= due && next_ < times_.size()) {
    if (!Deliver(next_++)) return;
  }
  if (next_ >= times_.size()) {
    Finish();
    return;
  }
  Schedule();
}

void ReplaySource::Schedule() {
  const auto now = ReplayClock::Wall::clock::now();
  const auto when = clock_->WhenReaches(times_[next_], now);
  timer_.expires_at(when.value_or(now));
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopped_) return;
    Tick();
  });
}

bool ReplaySource::Deliver(std::size_t index) {
  RecordingReader::State state;
  std::string error;
  if (!reader_->StateAt(times_[index], state, error)) {
    Fail(error);
    return false;
  }
  // A changed list of cars is announced as the server marks it, in the
  // UpdateData; the reply handling then asks for the cars again.
  const bool changed = index > start_ && !SameIdentities(state.identities, identities_);
  identities_ = std::move(state.identities);
  const std::size_t length = MessageBuilder::UpdateDataReply(changed ? ChangeBits::kVehicles : 0,
                                                             state.sample.status, state.sample.records.data(), reply_);
  Feed(reply_.data(), length);
  AnswerRequests();
  // What the live relay was answered after this sample, before the next.
  FeedContext(times_[index], true);
  return true;
}

void ReplaySource::AnswerRequests() {
  // What answering asks for again waits for the next sample, as it would wait
  // for the next poll of a live upstream.
  const bool session = std::exchange(wantSession_, false);
  const bool vehicles = std::exchange(wantVehicles_, false) || session;
  const bool track = std::exchange(wantTrack_, false);
  if (session) {
    const std::size_t length = MessageBuilder::SessionInfoReply(0, reader_->Info().header, reply_);
    Feed(reply_.data(), length);
  }
  if (vehicles) {
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(identities_.size(), 255));
    const std::size_t length = MessageBuilder::VehicleInfoReply(0, identities_.data(), count, reply_);
    Feed(reply_.data(), length);
  }
  if (track && outline_) {
    MessageBuilder::TrackstripChunks(*outline_, reply_, [this](const std::uint8_t* bytes, std::size_t size) {
      Feed(bytes, size);
      return true;
    });
  }
}

void ReplaySource::Feed(const std::uint8_t* bytes, std::size_t size) {
  // Through the same framing and reply handling as bytes from a socket.
  wire_.Append(bytes, size);
  for (;;) {
    MessageHeader header{};
    const std::uint8_t* body = nullptr;
    std::size_t bodyLength = 0;
    const MessageReader::Result result = wire_.Next(header, body, bodyLength);
    if (result == MessageReader::Result::kNeedMore) return;
    if (result == MessageReader::Result::kMessage) HandleReply(header, body, bodyLength);
  }
}

void ReplaySource::HandleReply(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength) {
  const std::int32_t samplesBefore = data_.history.SampleCount();
  replies_.Handle(header, body, bodyLength, &data_.history, &data_.receiving, &data_.context);
  UpstreamClient::Announce(header, body, bodyLength, samplesBefore, data_, log_, vehiclesSeen_, observer_);
}

void ReplaySource::Finish() {
  finished_ = true;
  log_.Line("Replay finished at session time " + Number(times_.back()) + " s: the recording ends here.\n");
  // As when a live upstream stops: the last state stays served, marked stale.
  observer_.UpstreamLost();
}

void ReplaySource::Fail(const std::string& why) {
  finished_ = true;
  log_.Line("ERROR: " + why + ". Replay stopped.\n");
  observer_.UpstreamLost();
}

void ReplaySource::RequestAgain(MessageType type) {
  if (type == kSessionInfo) wantSession_ = true;
  if (type == kVehicleInfo) wantVehicles_ = true;
  if (type == kTrackstrip) wantTrack_ = true;
}

void ReplaySource::DataStored() {
  if (data_.TrackNamed()) wantTrack_ = true;
}

void ReplaySource::ChangesMarked(std::uint8_t mask) { data_.marks.Mark(mask); }

void ReplaySource::Log(const char* text) { log_.Line(text); }

void ReplaySource::ContextStored(MessageType type, bool changed) { data_.ContextStored(type, changed); }

}  // namespace circuitcast
