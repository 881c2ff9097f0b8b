// The whole build as the plug-in runs it: in the simulator's current directory,
// with its Config.ini, on builder threads of their own.
//
// Every test here uses the same Config.ini value, because the tracks directory
// is read once per process, whichever test comes first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "TempTree.h"
#include "TrackFiles.h"
#include "TrackStripBuilder.h"

namespace circuitcast {
namespace {

using testing::Aiw;
using testing::Gdb;
using testing::TempTree;

class BuildTrackStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulator's files come from a case-insensitive file system.
    tree.Write("config.INI", "[General]\r\nVersion=1\r\n[Components]\r\nTracksDir=data\\Tracks\\\r\n");
    const RoadCourse course(3, 300);
    tree.Write("Data/TRACKS/Park/PARK.gdb", TrackFiles::GdbText("Circuitcast Park", course, true));
    tree.Write("Data/TRACKS/Park/Park.Aiw", TrackFiles::AiwText("Circuitcast Park", course, 3, true));
    mainPathLength = course.MainPath().size();
    tree.Write("Data/TRACKS/Broken/Broken.gdb", Gdb("Broken"));
    tree.Write("Data/TRACKS/Broken/Broken.aiw", "[Header]\nnumber_waypoints=3\n");
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(tree.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous), 0); }

  TrackStripBuilder::LogFunction Logger() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(line);
    };
  }

  TempTree tree;
  char previous[4096] = {};
  std::size_t mainPathLength = 0;
  std::mutex logMutex;
  std::vector<std::string> log;
};

TEST_F(BuildTrackStripTest, BuildsTheNamedTrack) {
  TrackStrip strip;
  strip.SetName("Circuitcast Park");
  TrackStripBuilder(Logger()).BuildTrackStrip("Circuitcast Park", strip);
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(strip.IsReady());
  ASSERT_EQ(strip.segmentCount, 2);
  for (const StripSegment& segment : strip.segments)
    EXPECT_EQ(segment.pointCount, static_cast<std::int32_t>(2 * mainPathLength + 2));
}

TEST_F(BuildTrackStripTest, LogsATrackItCannotFind) {
  TrackStrip strip;
  TrackStripBuilder(Logger()).BuildTrackStrip("Nowhere Ring", strip);
  EXPECT_EQ(log, std::vector<std::string>{"Failed to locate AIW for Track: Nowhere Ring\n"});
  EXPECT_FALSE(strip.IsReady());
  EXPECT_EQ(strip.segmentCount, 0);
}

TEST_F(BuildTrackStripTest, LogsAnAiwItCannotRead) {
  TrackStrip strip;
  TrackStripBuilder(Logger()).BuildTrackStrip("Broken", strip);
  EXPECT_EQ(log, std::vector<std::string>{"Error reading AIW file: Data/TRACKS/Broken/Broken.aiw\n"});
  EXPECT_FALSE(strip.IsReady());
}

TEST_F(BuildTrackStripTest, ConfigIniIsReadOncePerLoad) {
  EXPECT_EQ(TrackStripBuilder::FindTracksDir(), "data\\Tracks\\");
  tree.Write("config.INI", "[Components]\r\nTracksDir=Elsewhere\r\n");
  EXPECT_EQ(TrackStripBuilder::FindTracksDir(), "data\\Tracks\\");
  std::string found;
  EXPECT_TRUE(TrackStripBuilder(nullptr).LocateAiw("Circuitcast Park", found));
  EXPECT_EQ(found, "Data/TRACKS/Park/Park.Aiw");
}

TEST_F(BuildTrackStripTest, ReadersSeeOnlyAWholeStrip) {
  // Several builders at once, as quick track changes start them; each strip is
  // shared with its thread, the way the capture hands it over.
  const char* tracks[] = {"Circuitcast Park", "Broken", "Nowhere", "Circuitcast Park"};
  std::vector<std::shared_ptr<TrackStrip>> strips;
  std::vector<std::thread> builders;
  for (const char* name : tracks) {
    auto strip = std::make_shared<TrackStrip>();
    strip->SetName(name);
    strips.push_back(strip);
    builders.emplace_back([strip, track = std::string(name), logger = Logger()] {
      TrackStripBuilder(logger).BuildTrackStrip(track, *strip);
    });
  }
  // A request handler: it reads the points once the strip says it is ready.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!strips[0]->IsReady() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(strips[0]->IsReady());
  EXPECT_EQ(strips[0]->TotalPoints(), 2 * (2 * mainPathLength + 2));
  // The capture moves on while the last builder runs; that builder keeps the strip alive.
  std::weak_ptr<TrackStrip> last = strips[3];
  strips[3].reset();
  for (std::thread& builder : builders) builder.join();
  EXPECT_TRUE(last.expired());
  EXPECT_TRUE(strips[0]->IsReady());
  EXPECT_FALSE(strips[1]->IsReady());
  EXPECT_FALSE(strips[2]->IsReady());
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace circuitcast
