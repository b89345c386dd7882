// The game directory as the servers check it and --init-game lays it out.
#include "bridge/game_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/fixtures/support.h"

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the test goes on. An existing file is truncated.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so the comparison in the test fails rather than the
// read.
std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The mask drops the file type and keeps the permission bits. For a missing path st stays zeroed
// and the result is 0.
int Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return static_cast<int>(st.st_mode & 07777);
}

class GameDirTest : public ::testing::Test {
 protected:
  // Runs again by hand for each case in WhatTheDoorWouldRefuse. The config has exactly three
  // lines, the fewest CheckGameDir accepts, and the question file just has to be non-empty.
  void SetUp() override {
    game_ = dir_.Path() + "/game";
    mkdir(game_.c_str(), 0755);
    Write(game_ + "/ZORB10.CNF", "FOSSIL\r\nTest Board\r\nx\r\n");
    Write(game_ + "/QUESTION.DAT", std::string(100, 'q'));
  }
  fixture::TempDir dir_;
  std::string game_;
};

TEST_F(GameDirTest, WhatTheDoorWouldRefuse) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> spoil;
    const char* why;  // nullptr: usable
  };
  // Each case spoils a good directory in one way; why is a fragment of the expected message, since
  // the full text carries a temporary path.
  const Case cases[] = {
      {"as laid out", [](const std::string&) {}, nullptr},
      {"a last line without its line end",
       [](const std::string& g) { Write(g + "/ZORB10.CNF", "FOSSIL\nBoard\nx"); }, nullptr},
      {"names in another case",
       [](const std::string& g) {
         // The check has to find the file by FindInDirectory, whatever the case of its name on
         // disk.
         rename((g + "/QUESTION.DAT").c_str(), (g + "/question.dat").c_str());
       },
       nullptr},
      {"no directory", [](const std::string& g) { std::filesystem::remove_all(g); },
       "No such file"},
      {"a file for a directory",
       [](const std::string& g) {
         // The directory must go first, as a file cannot be opened for writing over it. stat then
         // succeeds and the S_ISDIR test is what refuses.
         std::filesystem::remove_all(g);
         Write(g, "x");
       },
       "is not a directory"},
      {"no ZORB10.CNF", [](const std::string& g) { unlink((g + "/ZORB10.CNF").c_str()); },
       "no ZORB10.CNF"},
      {"two lines", [](const std::string& g) { Write(g + "/ZORB10.CNF", "FOSSIL\r\nBoard\r\n"); },
       "has 2 line(s)"},
      {"no QUESTION.DAT", [](const std::string& g) { unlink((g + "/QUESTION.DAT").c_str()); },
       "no QUESTION.DAT"},
      {"an empty QUESTION.DAT", [](const std::string& g) { Write(g + "/QUESTION.DAT", ""); },
       "is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest calls SetUp once per test, not per case, so the loop rebuilds the directory itself.
    // remove_all also clears the plain file one case leaves in its place, which would make mkdir
    // fail.
    std::filesystem::remove_all(game_);
    SetUp();
    c.spoil(game_);
    std::string why;
    EXPECT_EQ(CheckGameDir(game_, why), c.why == nullptr) << why;
    if (c.why != nullptr) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

TEST_F(GameDirTest, FilesTheDoorCannotWriteAreNamed) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anything";
  // Still readable, but the check asks for reading and writing together. The directory stays
  // writable, so the earlier tests pass and the loop over the game's files refuses.
  chmod((game_ + "/QUESTION.DAT").c_str(), 0444);
  std::string why;
  EXPECT_FALSE(CheckGameDir(game_, why));
  EXPECT_NE(why.find("QUESTION.DAT cannot be read and written"), std::string::npos) << why;
  chmod((game_ + "/QUESTION.DAT").c_str(), 0644);
  chmod(game_.c_str(), 0555);
  EXPECT_FALSE(CheckGameDir(game_, why));
  EXPECT_NE(why.find("not writable"), std::string::npos) << why;
  // Entries can be removed only from a writable directory, so the mode goes back before the test
  // ends.
  chmod(game_.c_str(), 0755);
}

TEST_F(GameDirTest, InitLaysOutAGameOnceAndRefusesAnyGameThere) {
  const std::string set = dir_.Path() + "/set.dat";
  Write(set, "the bundled records");
  Write(dir_.Path() + "/set.txt", "the bundled text");
  // Neither boards nor new exists yet, so this also covers the making of parent directories.
  NewGame game{dir_.Path() + "/boards/new/game", "Pixel Pit", set, dir_.Path() + "/set.txt"};
  std::string error;
  ASSERT_TRUE(InitGameDir(game, error)) << error;
  EXPECT_EQ(Mode(game.dir), 0750);
  for (const char* name : {"/ZORB10.CNF", "/QUESTION.DAT", "/QUESTION.TXT"})
    EXPECT_EQ(Mode(game.dir + name), 0640) << name;
  EXPECT_EQ(Read(game.dir + "/QUESTION.DAT"), "the bundled records");
  EXPECT_EQ(Read(game.dir + "/QUESTION.TXT"), "the bundled text");
  const std::string config = Read(game.dir + "/ZORB10.CNF");
  // rfind from position 0 can match only at the start, which makes this a prefix test; the third
  // line and the notes may follow.
  EXPECT_EQ(config.rfind("FOSSIL\r\nPixel Pit\r\n", 0), 0u) << config;
  std::string why;
  EXPECT_TRUE(CheckGameDir(game.dir, why)) << why;

  // Laid out again, or over a game that has been played: nothing changes.
  Write(game.dir + "/ZORB10.CNF", "FOSSIL\r\nMine\r\nx\r\n");
  EXPECT_FALSE(InitGameDir(game, error));
  EXPECT_NE(error.find("holds a game already"), std::string::npos) << error;
  EXPECT_EQ(Read(game.dir + "/ZORB10.CNF"), "FOSSIL\r\nMine\r\nx\r\n");
  NewGame played = game;
  played.dir = game_;
  unlink((game_ + "/ZORB10.CNF").c_str());
  unlink((game_ + "/QUESTION.DAT").c_str());
  // One game file is enough to refuse, here a lower-case one that InitGameDir does not write
  // itself, so a clash on creating a file could not be the cause.
  Write(game_ + "/hs.dat", "scores");
  EXPECT_FALSE(InitGameDir(played, error));
  EXPECT_NE(error.find("hs.dat"), std::string::npos) << error;
  // The refusal comes before the first write, so no config appears.
  EXPECT_FALSE(std::filesystem::exists(game_ + "/ZORB10.CNF"));
}

}  // namespace
