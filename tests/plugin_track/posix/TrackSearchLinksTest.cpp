// Symbolic links in a tracks tree: a loop must not make the search endless.
#include <gtest/gtest.h>
#include <unistd.h>

#include "../TempTree.h"
#include "TrackStripBuilder.h"

namespace circuitcast {
namespace {

using testing::Aiw;
using testing::Gdb;
using testing::TempTree;

TEST(TrackSearchMoreTest, LinksThatLoopAreFollowedOnce) {
  TempTree tree;
  tree.MakeDir("Locations/a");
  // Two links back to the root in each directory would make the walk exponential.
  ASSERT_EQ(symlink("..", tree.Path("Locations/a/up1").c_str()), 0);
  ASSERT_EQ(symlink("..", tree.Path("Locations/a/up2").c_str()), 0);
  ASSERT_EQ(symlink(".", tree.Path("Locations/a/self").c_str()), 0);
  tree.Write("Locations/z/Track.gdb", Gdb("Mills"));
  tree.Write("Locations/z/Track.aiw", Aiw(3));
  TrackStripBuilder builder(nullptr);
  std::string found;
  EXPECT_FALSE(builder.SearchDirectory(tree.Path("Locations"), "Nowhere", found));
  ASSERT_TRUE(builder.SearchDirectory(tree.Path("Locations"), "Mills", found));
  EXPECT_EQ(found, tree.Path("Locations/z/Track.aiw"));
}

}  // namespace
}  // namespace circuitcast
