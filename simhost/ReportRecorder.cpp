/*
 * Writes the file that ReportReader reads. Open writes the magic and a header with the current
 * version and this build's two record sizes. Each event call then appends a kind byte, the time
 * stamp and, for scoring, the report fields in a fixed order. Every write goes through Write. The
 * first failure sets failed_, and every later write is skipped, so checking the last call or Close
 * covers the whole recording.
 */
#include "ReportRecorder.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace circuitcast {

bool ReportRecorder::Open(const std::string& path, std::string& error) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  failed_ = false;
  const std::uint32_t header[3] = {ReportFile::kVersion, sizeof(VehicleScoringV2), sizeof(ScoringSessionState)};
  Write(ReportFile::kMagic, sizeof ReportFile::kMagic);
  Write(header, sizeof header);
  if (failed_) error = "cannot write " + path;
  return !failed_;
}

bool ReportRecorder::Write(const void* data, std::size_t size) {
  // Once a write has failed nothing more is written, so the file never holds data after a gap.
  if (!file_ || failed_) return false;
  // A zero size skips fwrite, so null vehicle or text pointers pass when their length is zero.
  if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

bool ReportRecorder::Event(ReportFile::Event kind, double seconds) {
  const auto k = static_cast<std::uint8_t>(kind);
  Write(&k, 1);
  return Write(&seconds, sizeof seconds);
}

bool ReportRecorder::SessionStarted(double seconds) { return Event(ReportFile::Event::kSessionStarted, seconds); }
bool ReportRecorder::SessionEnded(double seconds) { return Event(ReportFile::Event::kSessionEnded, seconds); }

bool ReportRecorder::Scoring(double seconds, const ScoringReportV2& report) {
  Event(ReportFile::Event::kScoring, seconds);
  Write(report.trackName, sizeof report.trackName);
  Write(&report.sessionNumber, sizeof report.sessionNumber);
  Write(&report.currentTime, sizeof report.currentTime);
  Write(&report.endTime, sizeof report.endTime);
  Write(&report.maxLaps, sizeof report.maxLaps);
  Write(&report.lapDistance, sizeof report.lapDistance);
  Write(&report.state, sizeof report.state);
  // A null vehicle pointer or a negative count is recorded as zero vehicles, which keeps the count
  // in agreement with the bytes that follow.
  const std::int32_t count = report.vehicles && report.vehicleCount > 0 ? report.vehicleCount : 0;
  Write(&count, sizeof count);
  Write(report.vehicles, static_cast<std::size_t>(count) * sizeof(VehicleScoringV2));
  // The host's text need not be terminated: never read past the bound.
  std::uint32_t length = 0;
  if (report.resultsText) {
    // Text with no zero byte within 4096 bytes is cut to exactly kMaxResultsText, the most the
    // reader accepts.
    const void* nul = std::memchr(report.resultsText, 0, ReportFile::kMaxResultsText);
    length = nul ? static_cast<std::uint32_t>(static_cast<const char*>(nul) - report.resultsText)
                 : ReportFile::kMaxResultsText;
  }
  Write(&length, sizeof length);
  return Write(report.resultsText, length);
}

bool ReportRecorder::Close() {
  // A second Close returns the remembered outcome without touching any file.
  if (!file_) return !failed_;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace circuitcast
