#pragma once
// Reads a file written by ReportRecorder back, one event at a time, checking
// every count before it trusts it. Used on one thread; owns the file and the
// report it hands out.
#include <cstdio>
#include <string>
#include <vector>

#include "ReportFile.h"
#include "host/ScoringReportV2.h"

namespace circuitcast {

class ReportReader {
 public:
  enum class Result { kEvent, kEnd, kError };

  ReportReader() = default;
  ~ReportReader();
  ReportReader(const ReportReader&) = delete;
  ReportReader& operator=(const ReportReader&) = delete;

  /// Opens the file and checks its header.
  bool Open(const std::string& path, std::string& error);
  /// The next event: its kind, its time stamp in seconds and, for a scoring
  /// event, Report(). kEnd at the clean end of the file; kError with `error`
  /// for a damaged or cut-off file.
  Result Next(ReportFile::Event& kind, double& seconds, std::string& error);
  /// The last scoring report read; valid until the next call of Next.
  const ScoringReportV2& Report() const { return report_; }

 private:
  bool Read(void* data, std::size_t size);

  std::FILE* file_ = nullptr;
  std::string path_;
  long offset_ = 0;
  std::uint32_t version_ = 0;
  ScoringReportV2 report_{};
  std::vector<VehicleScoringV2> vehicles_;
  std::string resultsText_;  // the report's results text, terminated here
};

}  // namespace circuitcast
