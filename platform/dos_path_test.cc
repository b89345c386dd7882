#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/fixtures/support.h"

namespace fs = std::filesystem;

namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void Touch(const std::string& relative) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative) << "x";
  }

  DriveMap drives_;
  fixture::TempDir dir_{"dos_path"};
  const std::string& root_ = dir_.Path();
  // The tests move into the directory; the end of the test moves back.
  fixture::CurrentDir in_dir_{fs::current_path().string()};
};

TEST_F(DosPathTest, DriveLetterMapsToItsDirectoryOrTheRoot) {
  Touch("pcb/PCBOARD.SYS");
  drives_.Set('c', root_);
  EXPECT_EQ(HostPath("C:\\PCB\\PCBOARD.SYS", drives_), root_ + "/pcb/PCBOARD.SYS");
  EXPECT_EQ(HostPath("c:\\pcb\\pcboard.sys", drives_), root_ + "/pcb/PCBOARD.SYS");
  EXPECT_EQ(HostPath("C:PCB\\PCBOARD.SYS", drives_), root_ + "/pcb/PCBOARD.SYS");
  EXPECT_EQ(HostPath("C:\\", drives_), root_);
  // No directory for D: the drive is the root of the host.
  EXPECT_EQ(HostPath("D:" + root_ + "\\PCB", drives_), root_ + "/pcb");
  EXPECT_EQ(HostPath("D:\\", drives_), "/");
}

TEST_F(DosPathTest, ComponentsAreFoundWhateverTheirCase) {
  Touch("Game/player.dat");
  Touch("Game/HS.DAT");
  fs::current_path(root_);
  EXPECT_EQ(HostPath("GAME\\PLAYER.DAT", drives_), "Game/player.dat");
  EXPECT_EQ(HostPath("game/hs.dat", drives_), "Game/HS.DAT");
  EXPECT_EQ(HostPath(root_ + "\\GAME\\Player.Dat", drives_), root_ + "/Game/player.dat");
  EXPECT_EQ(HostPath("PLAYER.DAT", drives_), "PLAYER.DAT");  // not in the current directory
}

TEST_F(DosPathTest, ExactCaseWinsAndNewNamesKeepTheirCase) {
  Touch("d/Data.txt");
  Touch("d/DATA.TXT");
  Touch("d/data.TXT");
  fs::current_path(root_);
  EXPECT_EQ(HostPath("D\\data.TXT", drives_), "d/data.TXT");
  // No exact match: the smallest of the case-blind matches, every time.
  EXPECT_EQ(HostPath("d\\data.txt", drives_), "d/DATA.TXT");
  // Nothing there: created as the door names it, below a missing
  // directory as well.
  EXPECT_EQ(HostPath("D\\ZORBTMP.TMP", drives_), "d/ZORBTMP.TMP");
  EXPECT_EQ(HostPath("NEW\\SUB\\File.Out", drives_), "NEW/SUB/File.Out");
}

TEST_F(DosPathTest, TheDirectoryAsTypedComesFirst) {
  // Three system directories that differ only in case; the names built in
  // the one the sysop typed are upper-cased.
  for (const char* dir : {"sys", "Sys", "SYS"}) Touch(std::string(dir) + "/PCBOARD.SYS");
  const std::string upper = root_ + "\\SYS\\PCBOARD.SYS";
  for (const char* typed : {"sys", "Sys", "SYS"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(HostPath(upper, drives_, {root_ + "/" + typed}),
              root_ + "/" + typed + "/PCBOARD.SYS");
    EXPECT_EQ(HostPath(upper, drives_, {root_ + "/" + typed + "/"}),
              root_ + "/" + typed + "/PCBOARD.SYS");
  }
  // A typed directory that is not there as typed: the case-blind lookup.
  fs::remove_all(root_ + "/Sys");
  EXPECT_EQ(HostPath(upper, drives_, {root_ + "/Sys"}), root_ + "/SYS/PCBOARD.SYS");
  // Only a whole leading directory counts.
  Touch("sysx/A.TXT");
  EXPECT_EQ(HostPath(root_ + "/SYSX/A.TXT", drives_, {root_ + "/sys"}), root_ + "/sysx/A.TXT");
}

TEST_F(DosPathTest, SeparatorsAndDots) {
  Touch("a/b/c.txt");
  fs::current_path(root_);
  EXPECT_EQ(HostPath("A\\\\B//C.TXT", drives_), "a/b/c.txt");
  EXPECT_EQ(HostPath(".\\A\\..\\A\\B\\C.TXT", drives_), "./a/../a/b/c.txt");
  EXPECT_EQ(HostPath("", drives_), "");
  EXPECT_EQ(HostPath("\\", drives_), "/");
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
