#pragma once
// Layout of a file of recorded host calls, shared by ReportRecorder and
// ReportReader: a header, then one event per session start, scoring report or
// session end, each stamped with the seconds since the recording began.
//
//   header: "CCREPLAY" | u32 version | u32 vehicle record size | u32 session state size
//   event:  u8 kind | f64 seconds | (reports only) the report fields below
//   report: char[64] track | i32 session | f32 time | f32 end time | i32 max laps |
//           f32 lap length | session state bytes | i32 vehicle count | vehicle records |
//           (version 2) u32 results text length | its bytes, no terminator
//
// Version 1 files (no results text) are still read.
// Numbers are little-endian; records are the host's, byte for byte.
#include <cstdint>

namespace circuitcast {

struct ReportFile {
  static constexpr char kMagic[8] = {'C', 'C', 'R', 'E', 'P', 'L', 'A', 'Y'};
  static constexpr std::uint32_t kVersion = 2;
  static constexpr std::uint32_t kFirstVersion = 1;  // without the results text
  /// Most results-text bytes kept per report: as many as the plug-in ever reads.
  static constexpr std::uint32_t kMaxResultsText = 4096;
  /// More vehicles than any simulator session holds: a count above it means the file is damaged.
  static constexpr std::int32_t kMaxVehicles = 4096;

  enum class Event : std::uint8_t {
    kSessionStarted = 1,
    kScoring = 2,
    kSessionEnded = 3,
  };
};

}  // namespace circuitcast
