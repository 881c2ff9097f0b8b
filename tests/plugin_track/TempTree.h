#pragma once
// Scratch directories for the track tests, and the texts of small track files.
#include <string>

#include "TempDirectory.h"

namespace circuitcast::testing {

/// A scratch directory whose paths are plain text, as the builder takes them.
class TempTree : public ScratchDirectory {
 public:
  std::string Path(const std::string& relative = "") const {
    return relative.empty() ? ScratchDirectory::Path().string() : ScratchDirectory::Path(relative);
  }
};

/// A description file naming `trackName`.
inline std::string Gdb(const std::string& trackName) {
  return "Some Track\r\n{\r\n  Filter Properties = RoadCourse\r\n  TrackName = " + trackName +
         "\r\n  VenueName = Somewhere\r\n}\r\n";
}

/// An AI file with `count` waypoints on a line along X, chained 0 -> 1 -> ... -> 0.
inline std::string Aiw(int count) {
  std::string text = "[Waypoint]\nnumber_waypoints=" + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) {
    text += "wp_pos=(" + std::to_string(i * 10) + ",0,0)\nwp_perp=(0,0,1)\nwp_width=(5,5,5,5)\n"
            "wp_dwidth=(9,9,9,9)\nWP_PTRS=(-1," + std::to_string((i + 1) % count) + ",-1,-1)\n";
  }
  return text;
}

}  // namespace circuitcast::testing
