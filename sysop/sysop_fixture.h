// The sysop console's tests: the test world with a remote call on its
// line, the console under test as the session's sysop features, and the
// hooks standing in for the door as the door would (a carrier check that
// finds none ends the call).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/caller_info.h"
#include "sysop/sysop_console.h"
#include "tests/fixtures/world.h"

class SysopTest : public ::testing::Test, public fixture::World {
 protected:
  SysopTest() {
    hooks.InstallIn(s, /*sysop_features=*/false);
    hooks.carrier_ends_call = true;
    hooks.minutes_used = 5;
    hooks.minutes_left = 55;
    s.line = &line;
    CallerInfo& c = s.caller;
    c.local_login = false;
    c.ansi_enabled = true;
    c.user_name = "JOHN DOE";
    c.security_level = 20;
    c.user_record[users::kSecurityByte] = 20;
    c.SetSysText(pcbsys::kConnectSpeed, 5, "28800");
    c.SetSysSwitch(pcbsys::kDisplay, true);
    c.SetSysSwitch(pcbsys::kPageBell, false);
    c.SetSysSwitch(pcbsys::kCallerAlarm, false);
    s.bbs.node_text = "3";
    s.bbs.keyboard_timeout = 3;
    console.Init(false, 25);
  }

  // The console under test, its status rows set up.
  void Start(SysopConsoleOptions options = {}) {
    if (!options.watch_dir) options.watch_dir = "";
    if (!options.run_shell) {
      options.run_shell = [this](const std::string& path) {
        shells.push_back(path);
        if (during_shell) during_shell();
        return 0;
      };
    }
    sysop = std::make_unique<SysopConsole>(s, std::move(options));
    s.sysop = sysop.get();
    sysop->StatusLineSetup();
  }

  // Virtual time `ms` after the start of the test.
  int64_t At(int64_t ms) const { return start_ms_ + ms; }
  // An extended key of the local keyboard, typed `ms` after the start.
  void TypeExtended(int64_t ms, uint8_t scan) {
    keyboard.TypeAt(At(ms), std::string(1, '\0') + static_cast<char>(scan));
  }

  std::string Row(int row) const { return console.Screen().RowText(row); }
  std::string Screen() const { return console.Screen().Dump(); }

  std::unique_ptr<SysopConsole> sysop;
  std::vector<std::string> shells;
  std::function<void()> during_shell;

 private:
  int64_t start_ms_ = clock.NowMs();
};
