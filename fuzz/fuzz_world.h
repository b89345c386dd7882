// One caller's session for the fuzz targets that run a call: on a virtual
// clock with a headless console and a scripted line, built fresh for each
// input so that nothing carries over from one input to the next.
#pragma once

#include <string_view>

#include "files/dos_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "terminal/console.h"
#include "terminal/session.h"
#include "tests/fixtures/fakes.h"
#include "tests/fixtures/quiet_services.h"

namespace fuzz {

// One remote caller's session: headless console, scripted line, virtual
// clock; the keyboard time-out at one minute so that a wait for a key that
// never comes ends after a bounded number of idle passes.
struct World {
  World() {
    quiet.InstallIn(s);
    console.Init(false, 25);
    s.line = &line;
    s.caller.local_login = false;
    s.caller.ansi_enabled = true;
    s.bbs.keyboard_timeout = 1;
  }

  VirtualClock clock;
  StdRandom random;
  LocalConsole console{nullptr};
  DosFiles files{clock, [](std::string_view) {}, ScratchFiles()};
  Session s{clock, random, console, files};
  fixture::QuietServices quiet;
  fixture::FakeLine line{clock};
};

}  // namespace fuzz
