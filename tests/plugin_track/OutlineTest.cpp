// Reading an AI file's waypoints and turning its main path into the outline.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TempTree.h"
#include "TrackStripBuilder.h"

namespace circuitcast {
namespace {

using testing::TempTree;

// Builds the seven lines of one waypoint with a fixed normal and score. The pointer list comes
// last, and the cases below get one waypoint per such line.
std::string WaypointLines(const std::string& pos, const std::string& perp, const std::string& width,
                     const std::string& dwidth, const std::string& ptrs) {
  return "wp_pos=" + pos + "\nwp_perp=" + perp + "\nwp_normal=(0,1,0)\nwp_width=" + width + "\nwp_dwidth=" + dwidth +
         "\nwp_score=(1,0)\nWP_PTRS=" + ptrs + "\n";
}

// "(a,b,...)" for a list entry.
std::string List(std::initializer_list<long> values) {
  // Commas go only between values, because text.size() exceeds 1 once a value is in, so {0, 1, -1}
  // gives "(0,1,-1)".
  std::string text(1, '(');
  for (long value : values) {
    if (text.size() > 1) text += ',';
    text += std::to_string(value);
  }
  text += ')';
  return text;
}

// Five waypoints of which 0 -> 1 -> 2 -> 0 is the main path; 3 <-> 4 is a loop of its own.
std::string FiveWaypoints() {
  // The wp_pos under [Header] comes before the waypoint section and must not become a waypoint.
  // The second pointer entry is each waypoint's next link.
  return "[Header]\nwp_pos=(99,99,99)\n[Waypoint]\nnumber_waypoints=5\n" +
         WaypointLines("(10,0,20)", "(1,0,0)", "(4,5,0,0)", "(8,9,0,0)", "(-1,1,-1,-1)") +
         WaypointLines("(10,0,40)", "(1,0,0)", "(4,5,0,0)", "(8,9,0,0)", "(0,2,-1,-1)") +
         WaypointLines("(0,0,30)", "(0,0,1)", "(2,3,0,0)", "(6,7,0,0)", "(1,0,-1,-1)") +
         WaypointLines("(500,0,500)", "(1,0,0)", "(1,1,0,0)", "(1,1,0,0)", "(-1,4,-1,-1)") +
         WaypointLines("(600,0,600)", "(1,0,0)", "(1,1,0,0)", "(1,1,0,0)", "(-1,3,-1,-1)");
}

// Each Load writes track.aiw into the temporary tree and loads it into the same strip, so the log
// collects what every load reports.
class OutlineTest : public ::testing::Test {
 protected:
  bool Load(const std::string& text) {
    return builder.LoadAiw(strip, tree.Write("track.aiw", text));
  }
  // Returns a copy of one segment's points.
  std::vector<StripPoint> Points(int segment) const { return strip.segments[segment].points; }

  TempTree tree;
  std::vector<std::string> log;
  TrackStripBuilder builder{[this](const std::string& line) { log.push_back(line); }};
  TrackStrip strip;
};

void ExpectPoint(const StripPoint& p, float x, float z) {
  EXPECT_FLOAT_EQ(p.x, x);
  EXPECT_FLOAT_EQ(p.z, z);
}

TEST_F(OutlineTest, MainPathOfFiveWaypoints) {
  ASSERT_TRUE(Load(FiveWaypoints()));
  EXPECT_TRUE(strip.IsReady());
  ASSERT_EQ(strip.segmentCount, 2);
  EXPECT_EQ(strip.segments[0].kind, StripSegment::kWide);
  EXPECT_EQ(strip.segments[1].kind, StripSegment::kRoad);
  for (int s = 0; s < 2; ++s) {
    const auto points = Points(s);
    ASSERT_EQ(strip.segments[s].pointCount, 8);
    ASSERT_EQ(points.size(), 8u);
    // Three waypoints give 2 * 3 + 2 = 8 points, and the last two repeat the first pair to close
    // the outline.
    ExpectPoint(points[6], points[0].x, points[0].z);
    ExpectPoint(points[7], points[1].x, points[1].z);
    for (const StripPoint& p : points) EXPECT_LT(p.x, 100.0f) << "waypoints 3 and 4 are off the main path";
  }
  // Road: A = pos + perp * w1, then B = pos - perp * w0.
  const auto road = Points(1);
  // Waypoint 0 at (10,20) with perp (1,0,0) and width (4,5) gives A = (15,20) and B = (6,20).
  // Waypoint 2 at (0,30) with perp (0,0,1) and width (2,3) gives (0,33) and (0,28).
  ExpectPoint(road[0], 15, 20);
  ExpectPoint(road[1], 6, 20);
  ExpectPoint(road[2], 15, 40);
  ExpectPoint(road[3], 6, 40);
  ExpectPoint(road[4], 0, 33);
  ExpectPoint(road[5], 0, 28);
  const auto wide = Points(0);
  // The wide strip uses dwidth (8,9) the same way: 10 + 9 = 19 and 10 - 8 = 2.
  ExpectPoint(wide[0], 19, 20);
  ExpectPoint(wide[1], 2, 20);
  EXPECT_TRUE(log.empty());

  ASSERT_EQ(builder.MainPath().size(), 3u);
  EXPECT_EQ(builder.MainPath()[2].waypoint, 2);
  EXPECT_FLOAT_EQ(builder.MainPath()[1].lapDistance, 20.0f);
  EXPECT_TRUE(builder.MainPathClosed());
  // The legs are 0 to 1 = 20, then (10,40) to (0,30) and (0,30) back to (10,20), each sqrt(200).
  EXPECT_NEAR(builder.LapLength(), 20.0f + 2.0f * std::sqrt(200.0f), 1e-4);
  // The expected 0 and 40 equal the least x and greatest z among the main path's points.
  EXPECT_FLOAT_EQ(strip.bounds[0], 0.0f);
  EXPECT_FLOAT_EQ(strip.bounds[3], 40.0f);
}

TEST_F(OutlineTest, LineEndsAndNulBytesReadAlike) {
  const std::string lf = FiveWaypoints();
  std::string crlf, nul;
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    nul += c == '\n' ? std::string("\0\0\n", 3) : std::string(1, c);
  }
  // Each line end gets two NUL bytes before it, and the second text also trails 4096 NULs. Both
  // must give the same outline as the plain file.
  for (const std::string& text : {crlf, nul + std::string(4096, '\0')}) {
    ASSERT_TRUE(Load(text));
    const auto road = Points(1);
    ASSERT_EQ(road.size(), 8u);
    ExpectPoint(road[0], 15, 20);
    ExpectPoint(road[5], 0, 28);
  }
}

TEST_F(OutlineTest, EntriesThatDoNotMatchKeepTheirValues) {
  ASSERT_TRUE(Load("[WAYPOINT]\n"  // a header in capitals is found
                   "wp_pos=(1,1,1)\n"  // before the count: skipped
                   "Number_Waypoints=1.5\n"  // rounds to 2
                   "wp_pos=(10,0,20)\nwp_perp=(1,0,0)\nwp_width =(4,5,0,0)\nwp_dwidth=(1,x,0,0)\n"
                   "WP_PTRS=(-1,1)\n"
                   " wp_pos=(70,0,70)\n"  // indented: not a wp_ line
                   "wp_pos=(10,0,40)\nwp_perp=(1,0,0)\nwp_width=(4,5,0,0)\nwp_dwidth=(4,5)\n"
                   "wp_ptrs=(0,0,0,0)\n"));
  ASSERT_EQ(builder.Waypoints().size(), 2u);
  const Waypoint& first = builder.Waypoints()[0];
  EXPECT_FLOAT_EQ(first.width[0], 0.0f);  // "wp_width " is another key
  EXPECT_FLOAT_EQ(first.dwidth[0], 1.0f);
  // Parsing of "(1,x,0,0)" stops at x, so dwidth[1] keeps its zero.
  EXPECT_FLOAT_EQ(first.dwidth[1], 0.0f);
  // WP_PTRS=(-1,1) fills only two links, and the rest stay -1.
  EXPECT_EQ(first.links[2], -1);
  EXPECT_EQ(first.links[3], -1);
  const Waypoint& second = builder.Waypoints()[1];
  EXPECT_FLOAT_EQ(second.pos[0], 10.0f);
  EXPECT_FLOAT_EQ(second.dwidth[1], 5.0f);
  EXPECT_FLOAT_EQ(second.dwidth[2], 0.0f);
  // Two waypoints make 2 * 2 + 2 = 6 points. The indented wp_pos was skipped, so the second
  // waypoint sits at (10,40), not (70,70).
  const auto road = Points(1);
  ASSERT_EQ(road.size(), 6u);
  ExpectPoint(road[0], 10, 20);  // no road width on the first waypoint
  ExpectPoint(road[2], 15, 40);
}

TEST_F(OutlineTest, ChainsThatNeverCloseEndAtTheirLastGoodWaypoint) {
  struct Case {
    const char* name;
    std::vector<int> next;         // next link of each waypoint
    std::vector<int> expectedPath;
    const char* logged;
  } cases[] = {
      {"closed", {1, 2, 3, 0}, {0, 1, 2, 3}, nullptr},
      {"leaves the array", {1, 7, 0, 0}, {0, 1}, "leaves the waypoints after waypoint 1 (next 7)"},
      {"negative link", {1, -1, 0, 0}, {0, 1}, "leaves the waypoints after waypoint 1 (next -1)"},
      {"loops without 0", {1, 2, 3, 1}, {0, 1, 2, 3}, "returns to waypoint 1 instead of 0 after waypoint 3"},
      {"loops on itself", {2, 0, 2, 0}, {0, 2}, "returns to waypoint 2 instead of 0 after waypoint 2"},
      {"single waypoint", {0, 0, 0, 0}, {0}, nullptr},
  };
  // Waypoint i sits at (10 * i, 0, 0). The path follows next links from waypoint 0 until it
  // returns to 0, leaves the array or revisits another waypoint.
  for (const Case& c : cases) {
    std::string text = "[Waypoint]\nnumber_waypoints=4\n";
    for (std::size_t i = 0; i < c.next.size(); ++i)
      text += WaypointLines(List({static_cast<long>(i) * 10, 0, 0}), "(0,0,1)", "(1,1,0,0)", "(2,2,0,0)",
                            List({-1, c.next[i], -1, -1}));
    log.clear();
    ASSERT_TRUE(Load(text)) << c.name;
    EXPECT_TRUE(strip.IsReady()) << c.name;
    std::vector<int> path;
    for (const PathPoint& p : builder.MainPath()) path.push_back(p.waypoint);
    EXPECT_EQ(path, c.expectedPath) << c.name;
    EXPECT_EQ(builder.MainPathClosed(), c.logged == nullptr) << c.name;
    // Even a path that never closes gets 2 * n + 2 points, with its last pair repeating the first.
    const std::size_t n = c.expectedPath.size();
    for (int s = 0; s < 2; ++s) {
      const auto points = Points(s);
      ASSERT_EQ(points.size(), 2 * n + 2) << c.name;
      ExpectPoint(points[2 * n], points[0].x, points[0].z);
      ExpectPoint(points[2 * n + 1], points[1].x, points[1].z);
    }
    // A broken chain logs one line that names the file and ends with a newline.
    if (c.logged) {
      ASSERT_EQ(log.size(), 1u) << c.name;
      EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
      EXPECT_NE(log[0].find("track.aiw"), std::string::npos) << log[0];
      EXPECT_EQ(log[0].back(), '\n');
    } else {
      EXPECT_TRUE(log.empty()) << c.name;
    }
  }
}

TEST_F(OutlineTest, FilesWithoutWaypointsAreNotRead) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no section", "number_waypoints=2\nwp_pos=(1,2,3)\nWP_PTRS=(0,0,0,0)\n"},
      {"no count", "[Waypoint]\nwp_pos=(1,2,3)\nWP_PTRS=(0,0,0,0)\n"},
      {"zero count", "[Waypoint]\nnumber_waypoints=0\nWP_PTRS=(0,0,0,0)\n"},
      {"negative count", "[Waypoint]\nnumber_waypoints=-3\n"},
      {"count below one half", "[Waypoint]\nnumber_waypoints=0.4\n"},
      {"malformed count", "[Waypoint]\nnumber_waypoints=many\n"},
      {"commented section", "#[Waypoint]\nnumber_waypoints=2\n"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    // Setting ready first shows that a failed load clears it rather than leaving it.
    strip.SetReady(true);
    EXPECT_FALSE(Load(c.text)) << c.name;
    EXPECT_FALSE(strip.IsReady()) << c.name;
  }
  // A file that does not exist fails the same way.
  EXPECT_FALSE(builder.LoadAiw(strip, tree.Path("missing.aiw")));
}

TEST_F(OutlineTest, CountsAreBounded) {
  // A count that is too large is logged and fails the load.
  EXPECT_FALSE(Load("[Waypoint]\nnumber_waypoints=123456789012345678901234567890123456789\n"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Too many waypoints"), std::string::npos);
  // A later, sensible count still counts.
  EXPECT_TRUE(Load("[Waypoint]\nnumber_waypoints=1e12\nnumber_waypoints=1\nwp_pos=(1,0,2)\nWP_PTRS=(0,0,0,0)\n"));
  // The later count of 1 replaced 1e12, so one waypoint was read.
  EXPECT_EQ(builder.Waypoints().size(), 1u);
}

TEST_F(OutlineTest, ExtraWaypointsBeyondTheCountAreIgnored) {
  std::string text = "[Waypoint]\nnumber_waypoints=2\n";
  for (int i = 0; i < 50; ++i)
    text += WaypointLines(List({i, 0, 0}), "(0,0,1)", "(1,1,0,0)", "(1,1,0,0)", List({0, (i + 1) % 2, 0, 0}));
  ASSERT_TRUE(Load(text));
  // Only the first two of the fifty waypoints are kept, which gives 6 points.
  ASSERT_EQ(builder.Waypoints().size(), 2u);
  EXPECT_FLOAT_EQ(builder.Waypoints()[1].pos[0], 1.0f);
  EXPECT_EQ(strip.segments[1].pointCount, 6);
}

TEST_F(OutlineTest, ASecondCountStartsAfresh) {
  ASSERT_TRUE(Load("[Waypoint]\nnumber_waypoints=3\nwp_pos=(5,0,5)\nWP_PTRS=(0,1,0,0)\n"
                   "number_waypoints=1\nwp_pos=(7,0,7)\nWP_PTRS=(0,0,0,0)\n"));
  // The second count discards the waypoint read under the first, leaving only (7,0,7).
  ASSERT_EQ(builder.Waypoints().size(), 1u);
  EXPECT_FLOAT_EQ(builder.Waypoints()[0].pos[0], 7.0f);
}

TEST_F(OutlineTest, EmptyValuesKeepFieldsButStillCompleteAWaypoint) {
  ASSERT_TRUE(Load("[Waypoint]\nnumber_waypoints=\nnumber_waypoints=2\n"
                   "wp_pos=\nWP_PTRS=\n"
                   "wp_pos=(4,0,4)\nWP_PTRS=(0,0,0,0)\n"));
  ASSERT_EQ(builder.Waypoints().size(), 2u);
  // Empty values leave pos at 0 and the next link at -1, yet the empty WP_PTRS still ends the
  // first waypoint.
  EXPECT_FLOAT_EQ(builder.Waypoints()[0].pos[0], 0.0f);
  EXPECT_EQ(builder.Waypoints()[0].links[1], -1);
  EXPECT_FLOAT_EQ(builder.Waypoints()[1].pos[0], 4.0f);
}

TEST_F(OutlineTest, HugeNumbersKeepTheirFields) {
  ASSERT_TRUE(Load("[Waypoint]\nnumber_waypoints=000000000000000000000000000000000000001\n"
                   "wp_pos=(123456789012345678901234567890123456789,1e39,-2)\n"
                   "WP_PTRS=(0,1e300,0,3)\n"));
  const Waypoint& w = builder.Waypoints()[0];
  // Leading zeros still read as 1, and a number that fits a float is stored rounded.
  EXPECT_FLOAT_EQ(w.pos[0], 1.2345679e38f);
  EXPECT_FLOAT_EQ(w.pos[1], 0.0f);  // beyond a float: kept
  EXPECT_FLOAT_EQ(w.pos[2], -2.0f);
  EXPECT_EQ(w.links[1], -1);  // beyond an int32: kept, so the path ends at once
  EXPECT_EQ(w.links[3], 3);
}

// Long lines must not overrun the reader, and their cut-off rest must not be read as new lines.
// The 2000-digit first wp_pos is overwritten by the second.
TEST_F(OutlineTest, LongLinesNeitherOverflowNorSpill) {
  const std::string pad(5000, ' ');
  ASSERT_TRUE(Load("# " + std::string(3000, 'c') + "\n[Waypoint]\n" + pad + "number_waypoints=9\n"
                   "number_waypoints=1\nwp_pos=(" + std::string(2000, '1') + ",0,0)\n"
                   "wp_pos=(3,0,4" + std::string(2000, '0') + ")\nWP_PTRS=(0,0,0,0)\n"));
  ASSERT_EQ(builder.Waypoints().size(), 1u);
  // The second wp_pos is cut inside its number; what was read of it still counts.
  EXPECT_FLOAT_EQ(builder.Waypoints()[0].pos[0], 3.0f);
}

}  // namespace
}  // namespace circuitcast
