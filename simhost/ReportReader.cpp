/*
 * Replays a recorded file one event at a time. Open checks the magic and the three header words
 * against this build's record sizes. Each Next call then reads a kind byte and a time stamp and,
 * for scoring events, the report fields in the order ReportRecorder::Scoring wrote them. Every
 * read goes through Read, which advances offset_ so that errors can name the byte where the
 * damaged event began. Vehicle records and results text are copied into buffers the reader owns,
 * and report_ points into them.
 */
#include "ReportReader.h"

#include <cerrno>
#include <cstring>

namespace circuitcast {

ReportReader::~ReportReader() {
  if (file_) std::fclose(file_);
}

// A short read leaves offset_ unchanged and returns false. Callers turn that into kEnd or a damage
// error.
bool ReportReader::Read(void* data, std::size_t size) {
  if (std::fread(data, 1, size, file_) != size) return false;
  offset_ += static_cast<long>(size);
  return true;
}

bool ReportReader::Open(const std::string& path, std::string& error) {
  // Reopening drops any earlier file and resets offset_, so error positions count from the new
  // file's start.
  if (file_) std::fclose(file_);
  path_ = path;
  offset_ = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  char magic[8];
  std::uint32_t header[3];
  // A file too short for the magic and header is rejected with the same message as one with a
  // different magic.
  if (!Read(magic, sizeof magic) || std::memcmp(magic, ReportFile::kMagic, sizeof magic) != 0 ||
      !Read(header, sizeof header)) {
    error = path + " is not a recording of scoring reports";
    return false;
  }
  // Records are read byte for byte into this build's structs, so both sizes must match exactly. A
  // version-1 file passes if its sizes agree.
  if ((header[0] != ReportFile::kVersion && header[0] != ReportFile::kFirstVersion) ||
      header[1] != sizeof(VehicleScoringV2) ||
      header[2] != sizeof(ScoringSessionState)) {
    error = path + " was recorded in another format (version " + std::to_string(header[0]) + ")";
    return false;
  }
  version_ = header[0];
  return true;
}

ReportReader::Result ReportReader::Next(ReportFile::Event& kind, double& seconds, std::string& error) {
  if (!file_) {
    error = "no recording is open";
    return Result::kError;
  }
  // Taken before the kind byte, so every damage message points at the start of the event, not at
  // the field that failed.
  const long eventStart = offset_;
  auto damaged = [&](const std::string& why) {
    error = path_ + ": " + why + " at byte " + std::to_string(eventStart);
    return Result::kError;
  };
  std::uint8_t k;
  // Running out of bytes exactly at an event boundary is the clean end. A cut anywhere later
  // counts as damage.
  if (!Read(&k, 1)) return Result::kEnd;
  if (k < 1 || k > 3) return damaged("unknown event " + std::to_string(k));
  kind = static_cast<ReportFile::Event>(k);
  if (!Read(&seconds, sizeof seconds)) return damaged("cut-off event");
  if (kind != ReportFile::Event::kScoring) return Result::kEvent;

  // Cleared first, so fields from the previous report, such as resultsText, never carry over into
  // this one.
  report_ = ScoringReportV2{};
  std::int32_t count = 0;
  if (!Read(report_.trackName, sizeof report_.trackName) ||
      !Read(&report_.sessionNumber, sizeof report_.sessionNumber) ||
      !Read(&report_.currentTime, sizeof report_.currentTime) || !Read(&report_.endTime, sizeof report_.endTime) ||
      !Read(&report_.maxLaps, sizeof report_.maxLaps) || !Read(&report_.lapDistance, sizeof report_.lapDistance) ||
      !Read(&report_.state, sizeof report_.state) || !Read(&count, sizeof count))
    return damaged("cut-off scoring report");
  // The count is checked before it sizes the vector, so a corrupt value cannot cause a huge
  // allocation.
  if (count < 0 || count > ReportFile::kMaxVehicles)
    return damaged("impossible vehicle count " + std::to_string(count));
  vehicles_.assign(static_cast<std::size_t>(count), VehicleScoringV2{});
  if (count > 0 && !Read(vehicles_.data(), vehicles_.size() * sizeof(VehicleScoringV2)))
    return damaged("cut-off vehicle records");
  // Version 1 reports stop after the vehicle records and keep a null results text.
  if (version_ >= 2) {
    std::uint32_t length = 0;
    if (!Read(&length, sizeof length)) return damaged("cut-off scoring report");
    if (length > ReportFile::kMaxResultsText)
      return damaged("impossible results text length " + std::to_string(length));
    // The buffer is one byte longer than the text and all zero beforehand. For example, length 5
    // gives 6 bytes, the last one 0.
    resultsText_.assign(length + 1, '\0');
    if (length > 0 && !Read(resultsText_.data(), length)) return damaged("cut-off results text");
    if (length > 0) report_.resultsText = resultsText_.data();
  }
  // Delivered exactly as recorded, unterminated texts included: the plug-in must cope.
  report_.vehicleCount = count;
  // An empty field is handed out as a null pointer, not a pointer into an empty vector.
  report_.vehicles = vehicles_.empty() ? nullptr : vehicles_.data();
  return Result::kEvent;
}

}  // namespace circuitcast
