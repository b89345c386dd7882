// The node's private directory: made private, locked for one call at a
// time, files written whole and private, read case-blind.
#include "bridge/node_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixtures/board_fixture.h"

namespace {

// Uses lstat, so a link would show its own mode and not its target's.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(NodeDir, MadeAndKeptPrivate) {
  fixture::TempDir root("state");
  // Not created yet, so Claim has to make both levels.
  std::string state = root.File("nodes");
  std::string error;
  {
    // The block ends this claim and frees the lock; otherwise the second Claim of node 2 below
    // would be refused.
    auto node = NodeDir::Claim(state, 2, error);
    ASSERT_TRUE(node) << error;
    EXPECT_EQ(node->Path(), state + "/node2");
    EXPECT_EQ(ModeOf(state), 0700u);
    EXPECT_EQ(ModeOf(node->Path()), 0700u);
    ASSERT_TRUE(node->Write("PCBOARD.SYS", std::string(144, ' '), error)) << error;
    EXPECT_EQ(ModeOf(node->Path() + "/PCBOARD.SYS"), 0600u);
  }
  // A directory someone opened up is made private again when reused.
  chmod((state + "/node2").c_str(), 0755);
  auto again = NodeDir::Claim(state, 2, error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(ModeOf(again->Path()), 0700u);
  EXPECT_TRUE(again->Read("PCBOARD.SYS"));  // reused, files and all
}

TEST(NodeDir, AStateDirectoryThatExistsIsLeftAsItIs) {
  fixture::TempDir root("state");
  chmod(root.Path().c_str(), 0755);
  std::string error;
  // The state directory keeps 0755 while the node directory made inside it is 0700: only the inner
  // one is forced private.
  auto node = NodeDir::Claim(root.Path(), 1, error);
  ASSERT_TRUE(node) << error;
  EXPECT_EQ(ModeOf(root.Path()), 0755u);
  EXPECT_EQ(ModeOf(node->Path()), 0700u);
}

TEST(NodeDir, OneCallAtATime) {
  fixture::TempDir root("state");
  std::string error;
  auto first = NodeDir::Claim(root.Path(), 1, error);
  ASSERT_TRUE(first) << error;
  // Refused even within one process, because flock ties the lock to each separate open of the
  // file. Locks owned by the process, as fcntl's are, would let this through.
  EXPECT_FALSE(NodeDir::Claim(root.Path(), 1, error));
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  auto other = NodeDir::Claim(root.Path(), 2, error);
  EXPECT_TRUE(other) << error;
  // Destroying the first claim closes its lock file, which is all that the last Claim needs to
  // succeed.
  first.reset();
  EXPECT_TRUE(NodeDir::Claim(root.Path(), 1, error)) << error;
}

TEST(NodeDir, RefusesWhatIsNotItsOwnDirectory) {
  fixture::TempDir root("state");
  fixture::TempDir elsewhere("elsewhere");
  std::string error;
  // The link leads to a perfectly good directory of the same user, so only the check for links can
  // refuse it.
  ASSERT_EQ(symlink(elsewhere.Path().c_str(), root.File("node1").c_str()), 0);
  EXPECT_FALSE(NodeDir::Claim(root.Path(), 1, error));
  EXPECT_FALSE(error.empty());
  fixture::WriteFileBytes(root.File("node2"), std::string("a file"));
  EXPECT_FALSE(NodeDir::Claim(root.Path(), 2, error));
  // mkdir makes one level only, so a state directory whose parent is missing is an error.
  EXPECT_FALSE(NodeDir::Claim(root.File("missing/deeper"), 3, error));
}

TEST(NodeDir, FilesByNameInAnyCase) {
  fixture::TempDir root("state");
  std::string error;
  auto node = NodeDir::Claim(root.Path(), 1, error);
  ASSERT_TRUE(node) << error;
  // Put there directly in lower case, as a door might, so Read and Remove must both find it by the
  // upper-case name.
  fixture::WriteFileBytes(node->Path() + "/pcboard.sys", std::string("door's copy"));
  auto read = node->Read("PCBOARD.SYS");
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), "door's copy");
  node->Remove("PCBOARD.SYS");
  EXPECT_FALSE(node->Read("PCBOARD.SYS"));
  EXPECT_FALSE(fixture::FileExists(node->Path() + "/pcboard.sys"));
  // Written whole: no half-written file is left under the name.
  ASSERT_TRUE(node->Write("USERS", std::string(400, 'x'), error));
  // The second write goes over an existing file and must replace all of it, not add to it.
  ASSERT_TRUE(node->Write("USERS", std::string(400, 'y'), error));
  EXPECT_EQ(fixture::ReadFileText(node->Path() + "/USERS"), std::string(400, 'y'));
  node->Log("first line");
  node->Log("second line");
  EXPECT_EQ(fixture::ReadFileText(node->Path() + "/zorbdoor.log"), "first line\nsecond line\n");
}

}  // namespace
