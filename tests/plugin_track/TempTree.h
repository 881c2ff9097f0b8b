#pragma once
// A scratch directory for a test's files, removed with everything in it when
// the test ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace circuitcast::testing {

class TempTree {
 public:
  TempTree() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      root_ = base / ("cc_track_" + std::to_string(device()) + std::to_string(device()));
      if (std::filesystem::create_directory(root_)) return;
    }
    ADD_FAILURE() << "no scratch directory";
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  /// Writes `content` to `relative` (with '/' separators), making its folders.
  std::string Write(const std::string& relative, const std::string& content) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path.string();
  }
  std::string MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return (root_ / relative).string();
  }
  std::string Path(const std::string& relative = "") const {
    return relative.empty() ? root_.string() : (root_ / relative).string();
  }

 private:
  std::filesystem::path root_;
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
