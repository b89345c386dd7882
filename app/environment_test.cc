/*
 * Sets real environment variables and checks the settings built from them, both the door's and the
 * file layer's. The fixture clears the same list of variables before and after each test, so
 * neither the shell that starts the tests nor an earlier test shows through.
 */
#include "app/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The one place that reads the environment: each variable set as a board
// or a sysop would, and what the settings make of it.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearAll(); }
  void TearDown() override { ClearAll(); }
  static void ClearAll() {
    // SHELL and the like are usually inherited, so a test that sets or relies on another variable
    // needs its name in this list.
    for (const char* name : {"QRVTRNS", "QRVDEBUG", "CAPFILE", "COMSPEC", "PCB-G", "EXECSAVE",
                             "SHELL", "ZORB_WATCH_DIR", "RETRY_COUNT", "DRIVE_C", "DRIVE_N"})
      unsetenv(name);
  }
};

TEST_F(EnvironmentTest, NothingSetIsEveryDefault) {
  const EnvironmentSettings e = DoorEnvironmentSettings();
  EXPECT_FALSE(e.translate_text);
  EXPECT_FALSE(e.debug);
  EXPECT_FALSE(e.door_logs_off);
  EXPECT_FALSE(e.exec_save);
  // The joined text is empty only when all four strings are.
  EXPECT_EQ(e.capture_file + e.comspec + e.shell + e.watch_dir, "");
  const FileSettings f = FileEnvironmentSettings();
  EXPECT_EQ(f.retry_count, 5);
  EXPECT_EQ(f.drives.Root('C'), "/");
}

TEST_F(EnvironmentTest, SwitchesReadAsTheBoardSetsThem) {
  struct Case {
    const char* name;
    const char* value;
    // A pointer to member lets each row name the one field it checks.
    bool EnvironmentSettings::*field;
    bool on;
  };
  const Case cases[] = {
      {"QRVTRNS", "on", &EnvironmentSettings::translate_text, true},
      {"QRVTRNS", "ON ", &EnvironmentSettings::translate_text, false},
      {"QRVDEBUG", "ON", &EnvironmentSettings::debug, true},
      {"QRVDEBUG", "on", &EnvironmentSettings::debug, false},  // exact case only
      {"EXECSAVE", "ON", &EnvironmentSettings::exec_save, true},
      {"EXECSAVE", "on", &EnvironmentSettings::exec_save, false},
      {"PCB-G", "YES", &EnvironmentSettings::door_logs_off, true},
      {"PCB-G", "", &EnvironmentSettings::door_logs_off, false},
  };
  for (const Case& c : cases) {
    setenv(c.name, c.value, 1);
    EXPECT_EQ(DoorEnvironmentSettings().*c.field, c.on) << c.name << "=" << c.value;
    // The next row may use another variable, so this one must not stay set.
    unsetenv(c.name);
  }
}

TEST_F(EnvironmentTest, NamesAndTheFileLayer) {
  setenv("CAPFILE", "/tmp/cap.out", 1);
  setenv("COMSPEC", "/bin/bash", 1);
  setenv("SHELL", "/bin/zsh", 1);
  setenv("ZORB_WATCH_DIR", "/run/zorb", 1);
  setenv("RETRY_COUNT", "2", 1);
  setenv("DRIVE_C", "/srv/bbs", 1);
  // Set but empty must give the same root as a drive that is not set, "/".
  setenv("DRIVE_N", "", 1);
  const EnvironmentSettings e = DoorEnvironmentSettings();
  EXPECT_EQ(e.capture_file, "/tmp/cap.out");
  EXPECT_EQ(e.comspec, "/bin/bash");
  EXPECT_EQ(e.shell, "/bin/zsh");
  EXPECT_EQ(e.watch_dir, "/run/zorb");
  const FileSettings f = FileEnvironmentSettings();
  EXPECT_EQ(f.retry_count, 2);
  // Looked up in lower case on purpose: the drive letter's case must not matter.
  EXPECT_EQ(f.drives.Root('c'), "/srv/bbs");
  EXPECT_EQ(f.drives.Root('N'), "/");
}

}  // namespace
