#pragma once
// Writes the host calls the stand-in makes to a file (see ReportFile.h), so a
// session can be kept and fed to a plug-in again. Used on one thread; owns the file.
#include <cstdio>
#include <string>

#include "ReportFile.h"
#include "host/ScoringReportV2.h"

namespace circuitcast {

class ReportRecorder {
 public:
  ReportRecorder() = default;
  ~ReportRecorder() { Close(); }
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  /// Creates (or replaces) the file and writes its header.
  bool Open(const std::string& path, std::string& error);
  /// `seconds` since the recording began.
  bool SessionStarted(double seconds);
  bool Scoring(double seconds, const ScoringReportV2& report);
  bool SessionEnded(double seconds);
  /// Flushes and closes; false when a write failed on the way.
  bool Close();

 private:
  bool Write(const void* data, std::size_t size);
  bool Event(ReportFile::Event kind, double seconds);

  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace circuitcast
