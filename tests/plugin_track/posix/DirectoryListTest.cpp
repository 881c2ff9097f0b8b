// The POSIX side of the listing seam: names written for a case-insensitive,
// backslashed file system must reach the same files here.
#include "DirectoryList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "../TempTree.h"

namespace circuitcast {
namespace {

using testing::TempTree;

// The listing includes "." and "..", and names are ordered as if upper-cased. That puts "_" (0x5F)
// after the letters, and "A.gdb" before "a2" because '.' sorts below '2'. Listing a missing
// directory fails.
TEST(DirectoryListTest, ListsLikeTheSimulatorsPlatform) {
  TempTree tree;
  for (const char* name : {"b.gdb", "A.gdb", "_x", "a2", "C"}) tree.Write(name, "");
  std::vector<std::string> names;
  ASSERT_TRUE(DirectoryList::List(tree.Path(), names));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.gdb", "a2", "b.gdb", "C", "_x"}));
  EXPECT_FALSE(DirectoryList::List(tree.Path("missing"), names));
}

// NativePath matches each part of the path to an existing entry in any case, turns backslashes
// into '/', collapses doubled separators and drops a trailing one. From the first part that has no
// match on disk, the rest is kept as written.
TEST(DirectoryListTest, NativePathFindsNamesThatDifferInCaseOrSeparator) {
  TempTree tree;
  tree.Write("GameData/Locations/Mills/X_rev.AIW", "");
  const std::string root = tree.Path();
  struct Case {
    std::string written;
    std::string expected;
  } cases[] = {
      {root + "/GameData/Locations/Mills/X_rev.AIW", root + "/GameData/Locations/Mills/X_rev.AIW"},
      {root + "\\gamedata\\LOCATIONS\\mills\\X_REV.aiw", root + "/GameData/Locations/Mills/X_rev.AIW"},
      {root + "/GAMEDATA//Locations/", root + "/GameData/Locations"},
      {root + "/gamedata/nothing/x.aiw", root + "/GameData/nothing/x.aiw"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryList::NativePath(c.written), c.expected) << c.written;
}

// A relative name is resolved against the current directory and stays relative. The directory is
// restored afterwards, because the non-fatal checks in between let the test reach the restore.
TEST(DirectoryListTest, RelativePathsResolveFromTheCurrentDirectory) {
  TempTree tree;
  tree.Write("config.INI", "");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(tree.Path().c_str()), 0);
  EXPECT_EQ(DirectoryList::NativePath("Config.ini"), "config.INI");
  EXPECT_EQ(DirectoryList::NativePath("Other.ini"), "Other.ini");
  ASSERT_EQ(chdir(previous), 0);
}

// Identities are compared only through operator<, so two are equal when neither is less. A link
// and its target have the same identity, and IsDirectory follows the link.
TEST(DirectoryListTest, IdentityIsTheSameThroughALink) {
  TempTree tree;
  tree.MakeDir("real");
  ASSERT_EQ(symlink(tree.Path("real").c_str(), tree.Path("link").c_str()), 0);
  DirectoryIdentity a, b, c;
  ASSERT_TRUE(DirectoryList::Identity(tree.Path("real"), a));
  ASSERT_TRUE(DirectoryList::Identity(tree.Path("link"), b));
  ASSERT_TRUE(DirectoryList::Identity(tree.Path(), c));
  EXPECT_FALSE(a < b || b < a);
  EXPECT_TRUE(a < c || c < a);
  EXPECT_TRUE(DirectoryList::IsDirectory(tree.Path("link")));
}

}  // namespace
}  // namespace circuitcast
