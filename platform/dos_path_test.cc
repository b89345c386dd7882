#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/fixtures/support.h"

namespace fs = std::filesystem;

namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DRIVE_C");
    unsetenv("DRIVE_D");
  }
  void TearDown() override {
    unsetenv("DRIVE_C");
    unsetenv("DRIVE_D");
  }
  void Touch(const std::string& relative) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative) << "x";
  }

  fixture::TempDir dir_{"dos_path"};
  const std::string& root_ = dir_.Path();
  // The tests move into the directory; the end of the test moves back.
  fixture::CurrentDir in_dir_{fs::current_path().string()};
};

TEST_F(DosPathTest, DriveLetterMapsToItsDirectoryOrTheRoot) {
  Touch("pcb/PCBOARD.SYS");
  setenv("DRIVE_C", root_.c_str(), 1);
  EXPECT_EQ(HostPath("C:\\PCB\\PCBOARD.SYS"), root_ + "/pcb/PCBOARD.SYS");
  EXPECT_EQ(HostPath("c:\\pcb\\pcboard.sys"), root_ + "/pcb/PCBOARD.SYS");
  EXPECT_EQ(HostPath("C:PCB\\PCBOARD.SYS"), root_ + "/pcb/PCBOARD.SYS");
  EXPECT_EQ(HostPath("C:\\"), root_);
  // No DRIVE_D: the drive is the root of the host.
  EXPECT_EQ(HostPath("D:" + root_ + "\\PCB"), root_ + "/pcb");
  EXPECT_EQ(HostPath("D:\\"), "/");
}

TEST_F(DosPathTest, ComponentsAreFoundWhateverTheirCase) {
  Touch("Game/player.dat");
  Touch("Game/HS.DAT");
  fs::current_path(root_);
  EXPECT_EQ(HostPath("GAME\\PLAYER.DAT"), "Game/player.dat");
  EXPECT_EQ(HostPath("game/hs.dat"), "Game/HS.DAT");
  EXPECT_EQ(HostPath(root_ + "\\GAME\\Player.Dat"), root_ + "/Game/player.dat");
  EXPECT_EQ(HostPath("PLAYER.DAT"), "PLAYER.DAT");  // not in the current directory
}

TEST_F(DosPathTest, ExactCaseWinsAndNewNamesKeepTheirCase) {
  Touch("d/Data.txt");
  Touch("d/DATA.TXT");
  Touch("d/data.TXT");
  fs::current_path(root_);
  EXPECT_EQ(HostPath("D\\data.TXT"), "d/data.TXT");
  // No exact match: the smallest of the case-blind matches, every time.
  EXPECT_EQ(HostPath("d\\data.txt"), "d/DATA.TXT");
  // Nothing there: created as the door names it, below a missing
  // directory as well.
  EXPECT_EQ(HostPath("D\\ZORBTMP.TMP"), "d/ZORBTMP.TMP");
  EXPECT_EQ(HostPath("NEW\\SUB\\File.Out"), "NEW/SUB/File.Out");
}

TEST_F(DosPathTest, TheDirectoryAsTypedComesFirst) {
  // Three system directories that differ only in case; the names built in
  // the one the sysop typed are upper-cased.
  for (const char* dir : {"sys", "Sys", "SYS"}) Touch(std::string(dir) + "/PCBOARD.SYS");
  const std::string upper = root_ + "\\SYS\\PCBOARD.SYS";
  for (const char* typed : {"sys", "Sys", "SYS"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(HostPath(upper, {root_ + "/" + typed}), root_ + "/" + typed + "/PCBOARD.SYS");
    EXPECT_EQ(HostPath(upper, {root_ + "/" + typed + "/"}), root_ + "/" + typed + "/PCBOARD.SYS");
  }
  // A typed directory that is not there as typed: the case-blind lookup.
  fs::remove_all(root_ + "/Sys");
  EXPECT_EQ(HostPath(upper, {root_ + "/Sys"}), root_ + "/SYS/PCBOARD.SYS");
  // Only a whole leading directory counts.
  Touch("sysx/A.TXT");
  EXPECT_EQ(HostPath(root_ + "/SYSX/A.TXT", {root_ + "/sys"}), root_ + "/sysx/A.TXT");
}

TEST_F(DosPathTest, SeparatorsAndDots) {
  Touch("a/b/c.txt");
  fs::current_path(root_);
  EXPECT_EQ(HostPath("A\\\\B//C.TXT"), "a/b/c.txt");
  EXPECT_EQ(HostPath(".\\A\\..\\A\\B\\C.TXT"), "./a/../a/b/c.txt");
  EXPECT_EQ(HostPath(""), "");
  EXPECT_EQ(HostPath("\\"), "/");
}

TEST_F(DosPathTest, ParentExistsTellsAMissingDirectory) {
  Touch("there/file");
  EXPECT_TRUE(HostParentExists(root_ + "/there/nothing"));
  EXPECT_FALSE(HostParentExists(root_ + "/missing/nothing"));
  EXPECT_FALSE(HostParentExists(root_ + "/there/file/nothing"));  // a file, not a directory
  EXPECT_TRUE(HostParentExists("relative-name"));
  EXPECT_TRUE(HostParentExists("/top-level"));
}

}  // namespace
