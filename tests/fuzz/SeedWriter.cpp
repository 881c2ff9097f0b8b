// Writes the binary seed corpora of the fuzz harnesses from messages built by
// the product's own MessageBuilder: the requests a viewer sends, the replies a
// server sends and the Trackstrip chunks of a small outline; and small
// recordings made by the product's RecordingWriter with the sample blocks in
// them. Run once by hand (`fuzz_seed_writer tests/fuzz/corpus`); the files are
// kept in the repository. Each message file starts with the harness's
// read-size byte (0: one read); each block file with its mode byte (0: stored
// blob, 1: the layout before compression).
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "RaceContext.h"
#include "RecordingWriter.h"
#include "SampleBlock.h"
#include "SampleLog.h"
#include "SqliteDatabase.h"
#include "SqliteStatement.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace {

using namespace circuitcast;
using Bytes = std::vector<std::uint8_t>;

void Add(Bytes& bytes, const std::uint8_t* data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); }

template <typename Array>
void Add(Bytes& bytes, const Array& array) {
  Add(bytes, array.data(), array.size());
}

bool Write(const std::string& path, std::uint8_t readSize, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::fputc(readSize, file);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return true;
}

Bytes Requests() {
  Bytes bytes;
  Add(bytes, MessageBuilder::HandshakeRequest());
  for (MessageType type : {kUpdateData, kSessionInfo, kVehicleInfo, kTrackstrip, kUpdateData})
    Add(bytes, MessageBuilder::Request(type));
  return bytes;
}

// The plug-in's race-context requests among the original ones, repeated so pacing holds some back.
Bytes ContextRequests() {
  Bytes bytes;
  Add(bytes, MessageBuilder::HandshakeRequest());
  for (MessageType type : {kVehicleContext, kSessionContext, kRaceControl, kUpdateData, kSessionContext,
                           kRaceControl, kVehicleInfo, kVehicleContext})
    Add(bytes, MessageBuilder::Request(type));
  return bytes;
}

// A relay's seed: the mode byte (see RelayRequestsFuzzer.cpp), then requests.
Bytes RelayRequests(std::uint8_t mode, bool context = false) {
  Bytes bytes{mode};
  Bytes requests = context ? ContextRequests() : Requests();
  bytes.insert(bytes.end(), requests.begin(), requests.end());
  return bytes;
}

Bytes Chunks() {
  TrackStrip strip;
  strip.SetName("Seed Ring");
  strip.SetSegmentCount(2);
  for (std::int32_t s = 0; s < 2; ++s) {
    StripSegment& segment = strip.segments[static_cast<std::size_t>(s)];
    segment.kind = s == 0 ? StripSegment::kWide : StripSegment::kRoad;
    segment.Resize(56);
    for (std::int32_t i = 0; i < segment.pointCount; ++i)
      segment.points[static_cast<std::size_t>(i)] = {static_cast<float>(i) * 4.0f, static_cast<float>(s * 10 + i % 2)};
  }
  strip.ComputeBounds();
  strip.SetReady(true);
  Bytes bytes;
  MessageBuilder::Buffer buffer;
  MessageBuilder::TrackstripChunks(strip, buffer, [&](const std::uint8_t* data, std::size_t length) {
    Add(bytes, data, length);
    return true;
  });
  return bytes;
}

Bytes Replies() {
  MessageBuilder::Buffer buffer;
  Bytes bytes;
  Add(bytes, buffer.data(), MessageBuilder::HandshakeReply(kHandshakeAccepted, buffer));

  SessionInfoRecord info{};
  std::strcpy(info.trackName, "Seed Ring");
  info.sessionNumber = 7;
  info.endTime = 1800.0f;
  info.maxLaps = 10;
  info.lapDistance = 2639.0f;
  Add(bytes, buffer.data(), MessageBuilder::SessionInfoReply(ChangeBits::kAll, info, buffer));

  VehicleInfoRecord cars[3]{};
  VehicleUpdateRecord updates[3]{};
  for (std::uint8_t i = 0; i < 3; ++i) {
    cars[i].slot = i;
    std::snprintf(cars[i].driverName, sizeof cars[i].driverName, "Driver %u", i);
    updates[i].slot = i;
    updates[i].place = static_cast<std::uint8_t>(i + 1);
    updates[i].lapDistance = 100.0f * i;
    updates[i].laps = 2;
    updates[i].timeBehindLeader = 1.5f * i;
    updates[i].posX = 10.0f * i;
    updates[i].posZ = -5.0f * i;
  }
  Add(bytes, buffer.data(), MessageBuilder::VehicleInfoReply(0, cars, 3, buffer));
  SessionStatusRecord status{};
  status.valid = 1;
  status.currentTime = 300.0f;
  status.vehicleCount = 3;
  status.bestLapTime = -1.0f;
  Add(bytes, buffer.data(), MessageBuilder::UpdateDataReply(0, status, updates, buffer));
  status.currentTime = 300.5f;
  Add(bytes, buffer.data(), MessageBuilder::UpdateDataReply(ChangeBits::kVehicles, status, updates, buffer));
  Bytes chunks = Chunks();
  bytes.insert(bytes.end(), chunks.begin(), chunks.end());
  return bytes;
}

// The timing replies, then the race context as a plug-in answers it: cars of
// two classes, a session under a local yellow, race-control lines (the second
// reply repeats one, as after a reconnection, and adds one); then a change
// mask with every context bit.
Bytes ContextReplies() {
  Bytes bytes = Replies();
  MessageBuilder::Buffer buffer;
  RaceContext context;
  for (std::uint8_t i = 0; i < 3; ++i) {
    VehicleContextRecord& c = context.vehicles[i];
    c.slot = i;
    std::snprintf(c.vehicleClass, sizeof c.vehicleClass, "%s", i < 2 ? "GT3" : "LMP2");
    std::snprintf(c.vehicleName, sizeof c.vehicleName, "Seed car %u", i);
    c.pitStops = static_cast<std::int16_t>(i);
    c.penalties = static_cast<std::int16_t>(i == 2);
  }
  Add(bytes, buffer.data(), MessageBuilder::VehicleContextReply(0, context.vehicles.data(), 3, buffer));
  context.session.valid = 1;
  context.session.gamePhase = GamePhase::kGreen;
  context.session.sectorYellow[1] = 1;
  context.session.rain = 0.3f;
  context.session.trackTemperature = 28.0f;
  Add(bytes, buffer.data(), MessageBuilder::SessionContextReply(0, context.session, buffer));
  const char lines[] = "Green flag\nCar 3 drive-through penalty\n";
  context.AddResultsText(lines, sizeof lines, 310.0f);
  std::uint32_t from = 0;
  Add(bytes, buffer.data(), MessageBuilder::RaceControlReply(0, context.messages, from, buffer));
  const char more[] = "Full course yellow\n";
  context.AddResultsText(more, sizeof more, 320.0f);
  from = 1;
  Add(bytes, buffer.data(), MessageBuilder::RaceControlReply(0, context.messages, from, buffer));
  SessionStatusRecord status{};
  status.valid = 1;
  status.currentTime = 321.0f;
  Add(bytes, buffer.data(), MessageBuilder::UpdateDataReply(ChangeBits::kContext, status, nullptr, buffer));
  return bytes;
}

// A full grid, then three cars, then the full grid again: the arrays keep the
// capacity of 255 while the newest sample holds fewer, and the replies are as
// long as replies get (the fuzzer's length limit grows too slowly to reach them).
Bytes GridReplies() {
  MessageBuilder::Buffer buffer;
  Bytes bytes;
  SessionInfoRecord info{};
  std::strcpy(info.trackName, "Grid Ring");
  info.lapDistance = 4100.0f;
  Add(bytes, buffer.data(), MessageBuilder::SessionInfoReply(0, info, buffer));
  std::vector<VehicleInfoRecord> cars(255);
  std::vector<VehicleUpdateRecord> updates(255);
  for (std::size_t i = 0; i < cars.size(); ++i) {
    cars[i].slot = static_cast<std::uint8_t>(i);
    std::snprintf(cars[i].driverName, sizeof cars[i].driverName, "Driver %zu", i);
    updates[i].slot = static_cast<std::uint8_t>(i);
    updates[i].place = static_cast<std::uint8_t>(i + 1);
    updates[i].lapDistance = 16.0f * static_cast<float>(i);
    updates[i].posX = static_cast<float>(i);
  }
  SessionStatusRecord status{};
  status.valid = 1;
  status.bestLapTime = -1.0f;
  for (std::uint8_t count : {255, 3, 255}) {
    status.currentTime += 0.5f;
    status.vehicleCount = count;
    Add(bytes, buffer.data(), MessageBuilder::UpdateDataReply(0, status, updates.data(), buffer));
  }
  Add(bytes, buffer.data(), MessageBuilder::VehicleInfoReply(ChangeBits::kVehicles, cars.data(), 255, buffer));
  return bytes;
}

// Samples of three cars on a small ring, the third car leaving after sample 8.
std::vector<RecordedSample> RecordingSamples() {
  std::vector<RecordedSample> samples;
  for (int k = 0; k < 14; ++k) {
    RecordedSample sample;
    sample.receivedMs = 1765955700000 + 1000LL * k;
    sample.status.valid = 1;
    sample.status.currentTime = 30.0f + static_cast<float>(k);
    sample.status.bestLapTime = k > 6 ? 61.5f : -1.0f;
    const int cars = k < 9 ? 3 : 2;
    sample.status.vehicleCount = static_cast<std::uint8_t>(cars);
    for (int c = 0; c < cars; ++c) {
      VehicleUpdateRecord r{};
      r.slot = static_cast<std::uint8_t>(c);
      r.place = static_cast<std::uint8_t>(c + 1);
      r.lapDistance = 40.0f * static_cast<float>(k) + 15.0f * static_cast<float>(c);
      r.posX = 100.0f + 3.0f * static_cast<float>(k * (c + 1));
      r.posZ = -20.0f + 0.5f * static_cast<float>(k * k);
      r.heading = 0.1f * static_cast<float>(k);
      r.laps = static_cast<std::int16_t>(k / 7);
      r.timeBehindLeader = 1.25f * static_cast<float>(c);
      sample.records.push_back(r);
    }
    samples.push_back(sample);
  }
  return samples;
}

// A recording with its samples in blocks, an identity change and an outline;
// `pending` leaves the last samples as open-stretch rows. Small pages and a
// rollback journal keep the file small and whole in one file.
bool WriteRecording(const std::string& path, bool pending) {
  std::filesystem::remove(path);
  SessionInfoRecord header{};
  std::strcpy(header.trackName, "Seed Ring");
  header.sessionNumber = 7;
  header.endTime = 600.0f;
  header.maxLaps = 5;
  header.lapDistance = 400.0f;
  const std::vector<RecordedSample> samples = RecordingSamples();
  std::string error;
  {
    auto writer = RecordingWriter::Create(path, header, 1765955670000, error);
    if (!writer) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    VehicleInfoRecord cars[3]{};
    for (std::uint8_t i = 0; i < 3; ++i) {
      cars[i].slot = i;
      std::snprintf(cars[i].driverName, sizeof cars[i].driverName, "Driver %u", i);
    }
    const std::size_t kept = pending ? samples.size() - 3 : samples.size();
    // The race context as a relay stores it: a car's pit stop and a line
    // on the way.
    RaceContext context;
    context.session.valid = 1;
    context.session.gamePhase = 5;
    context.vehicles.assign(TimingData::kMaxVehicles, VehicleContextRecord{});
    for (std::uint8_t i = 0; i < 3; ++i) {
      context.vehicles[i].slot = i;
      std::snprintf(context.vehicles[i].vehicleClass, sizeof context.vehicles[i].vehicleClass, "GT3");
    }
    for (std::size_t k = 0; k < kept; ++k) {
      writer->Append(samples[k], {cars, samples[k].records.size()});
      if (k == kept / 2) {
        context.vehicles[1].pitStops = 1;
        context.messages.push_back({0, samples[k].status.currentTime, "Driver 1 pits"});
      }
      writer->StoreContext(samples[k].status.currentTime, samples[k].receivedMs, context);
    }
    TrackStrip strip;
    strip.SetName("Seed Ring");
    strip.SetSegmentCount(1);
    strip.segments[0].Resize(4);
    strip.segments[0].points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    strip.ComputeBounds();
    writer->StoreTrack(strip);
    writer->Close();
  }
  SqliteDatabase db;
  if (!db.Open(path, SqliteDatabase::Mode::kReadWrite, error)) return false;
  if (pending) {
    SqliteStatement insert;
    if (!insert.Prepare(db, "INSERT INTO pending(time, received_unix_ms, sample) VALUES (?1, ?2, ?3)", error))
      return false;
    for (std::size_t k = samples.size() - 3; k < samples.size(); ++k) {
      const std::vector<std::uint8_t> raw = SampleBlock::Raw(samples[k]);
      insert.Bind(1, static_cast<double>(samples[k].status.currentTime));
      insert.Bind(2, samples[k].receivedMs);
      insert.Bind(3, std::span<const std::uint8_t>(raw));
      if (!insert.Run()) return false;
    }
  }
  return db.Exec("PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM;", error);
}

bool WriteBlocks(const std::string& dir) {
  const std::vector<RecordedSample> samples = RecordingSamples();
  const std::vector<std::uint8_t> blob = SampleBlock::Encode(samples);
  Bytes plain(ZSTD_getFrameContentSize(blob.data(), blob.size()));
  if (ZSTD_decompress(plain.data(), plain.size(), blob.data(), blob.size()) != plain.size()) return false;
  // The first layout: each sample XORed with the one before of the same size.
  Bytes first = {'C', 'C', 'B', '1'};
  const auto put32 = [&first](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) first.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<std::uint32_t>(samples.size()));
  Bytes previous;
  for (const RecordedSample& sample : samples) {
    put32(static_cast<std::uint32_t>(sample.receivedMs));
    put32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sample.receivedMs) >> 32));
    Bytes raw = SampleBlock::Raw(sample);
    const bool delta = raw.size() == previous.size();
    first.push_back(delta ? 1 : 0);
    for (std::size_t i = 0; i < raw.size(); ++i) first.push_back(delta ? raw[i] ^ previous[i] : raw[i]);
    previous = std::move(raw);
  }
  return Write(dir + "/stored", 0, blob) && Write(dir + "/fields_plain", 1, plain) &&
         Write(dir + "/xor_plain", 1, first);
}

}  // namespace

// A side file as the writer leaves it, its last record cut short; and the
// same samples before framing, each after its 16-bit length.
bool WriteSideFiles(const std::string& dir) {
  const std::vector<RecordedSample> samples = RecordingSamples();
  Bytes file, plain;
  for (std::size_t k = 0; k < 4; ++k) {
    SampleLog::Put(samples[k], file);
    const Bytes raw = SampleBlock::Raw(samples[k]);
    plain.push_back(static_cast<std::uint8_t>(raw.size()));
    plain.push_back(static_cast<std::uint8_t>(raw.size() >> 8));
    Add(plain, raw);
  }
  Bytes torn;
  SampleLog::Put(samples[4], torn);
  file.insert(file.end(), torn.begin(), torn.begin() + static_cast<std::ptrdiff_t>(torn.size() / 2));
  return Write(dir + "/side_file", 0, file) && Write(dir + "/samples_plain", 1, plain);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR (holding plugin_batch/, strip_chunks/, viewer_client/, relay_requests/, "
                 "recording_file/, sample_block/, sample_log/)\n",
                 argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  bool ok = true;
  Bytes handshake;
  Add(handshake, MessageBuilder::HandshakeRequest());
  ok &= Write(root + "/plugin_batch/handshake", 0, handshake);
  ok &= Write(root + "/plugin_batch/requests_one_read", 0, Requests());
  ok &= Write(root + "/plugin_batch/requests_split", 3, Requests());
  ok &= Write(root + "/plugin_batch/context_requests", 0, ContextRequests());
  ok &= Write(root + "/strip_chunks/chunks_one_read", 0, Chunks());
  ok &= Write(root + "/strip_chunks/chunks_split", 7, Chunks());
  ok &= Write(root + "/viewer_client/replies_one_read", 0, Replies());
  ok &= Write(root + "/viewer_client/replies_split", 5, Replies());
  ok &= Write(root + "/viewer_client/grid_one_read", 0, GridReplies());
  ok &= Write(root + "/viewer_client/grid_split", 200, GridReplies());
  ok &= Write(root + "/viewer_client/context_one_read", 0, ContextReplies());
  ok &= Write(root + "/viewer_client/context_split", 9, ContextReplies());
  ok &= Write(root + "/relay_requests/requests_one_read", 0, RelayRequests(0));
  ok &= Write(root + "/relay_requests/requests_split", 3, RelayRequests(0));
  // Disconnected upstream, strip not ready, every change marked.
  ok &= Write(root + "/relay_requests/requests_no_session", 0, RelayRequests(1 | 2 | 32));
  // The upstream answered the race context; every change marked.
  ok &= Write(root + "/relay_requests/context_requests", 0, RelayRequests(32 | 64, true));
  // An upstream that never answered it: the types are logged as unknown.
  ok &= Write(root + "/relay_requests/context_unanswered", 3, RelayRequests(0, true));
  ok &= WriteRecording(root + "/recording_file/closed.sqlite", false);
  ok &= WriteRecording(root + "/recording_file/pending.sqlite", true);
  ok &= WriteBlocks(root + "/sample_block");
  ok &= WriteSideFiles(root + "/sample_log");
  return ok ? 0 : 1;
}
