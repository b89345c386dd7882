// A call through the bridge with a stand-in door (a shell script that
// records what it was given): the node laid out, the door's environment,
// its exit code passed on, what goes back to the host, what is cleaned up,
// and the UTF-8 relay between the caller's line and the door.
#include "bridge/bridge.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/drop_fixtures.h"
#include "bridge/node_dir.h"
#include "bridge/node_files.h"
#include "tests/fixtures/board_fixture.h"

namespace {

using fixture::Bytes;

// Each test gets fresh game, state and door directories. A test changes the members it cares about
// and then calls Run(), which reads them at that moment.
class BridgeCall : public ::testing::Test {
 protected:
  BridgeCall() {
    fixture::WriteFileBytes(game.File("ZORB10.CNF"),
                            std::string("FOSSIL\r\nTHE SAMPLE BOARD\r\nX\r\n"));
    options.game_dir = game.Path();
    options.state_dir = state.File("nodes");
    options.door = door_dir.File("door.sh");
  }
  // The stand-in door: `body` runs in the game directory.
  void Door(const std::string& body) {
    // The bridge starts this path as a program, so the script needs both its #! line and the
    // execute bit. A second Door() call replaces the script for the next Run().
    fixture::WriteFileBytes(options.door, "#!/bin/sh\n" + body + "\n");
    chmod(options.door.c_str(), 0755);
  }
  // A door body that writes to a bare name such as `seen` leaves it in the game directory, its
  // working directory, and that is where this looks.
  std::string Seen(const char* name) { return fixture::ReadFileText(game.File(name)); }
  std::string NodeFile(const char* name) {
    return state.File("nodes/node" + std::to_string(node) + "/" + name);
  }

  // Returns the door's exit code, or kBridgeFailure when the call ended before a door ran. The
  // error text is cleared first, so a message matched after this call cannot be left over from an
  // earlier one.
  int Run(const HostCall& call, const LineChoice& line = {}) {
    CallRun run;
    run.node = node;
    run.utf8 = utf8;
    run.typed_ahead = typed_ahead;
    error.clear();
    return RunCall(options, call, line, run, clock, error);
  }

  fixture::TempDir game{"game"};
  fixture::TempDir state{"state"};
  fixture::TempDir door_dir{"door"};
  BridgeOptions options;
  VirtualClock clock;
  int node = 3;
  bool utf8 = false;
  std::string typed_ahead;
  std::string error;
};

// The parse result is dereferenced unchecked, so the fixture's default text has to stay a valid
// DOOR32.SYS.
HostCall Door32() {
  std::string error;
  return *ParseDoor32Sys(fixture::Door32Sys{}.Text(), error);
}

TEST_F(BridgeCall, TheDoorRunsOnTheNodeWithItsLine) {
  // The script copies the node files while it runs, because PCBOARD.SYS and USERS are gone from
  // the node directory by the time Run() returns.
  Door(
      "echo \"$0|$1|$2|$COMDEV|$DRIVE_N|$(pwd)\" > seen\n"
      "cp \"$DRIVE_N/PCBOARD.SYS\" \"$DRIVE_N/PCBOARD.DAT\" \"$DRIVE_N/USERS\" .\n"
      "ls -ld \"$DRIVE_N\" | cut -c1-10 > mode\n"
      "exit 7");
  LineChoice line;
  line.fd = 5;
  line.telnet = true;
  EXPECT_EQ(Run(Door32(), line), 7) << error;
  std::string node_dir = state.File("nodes/node3");
  EXPECT_EQ(Seen("seen"),
            options.door + "|ZORB10.CNF|N:\\|telnet:5|" + node_dir + "|" + game.Path() + "\n");
  // Ten characters cover the file type and the permission bits. The cut drops a mark that ls may
  // add after them, such as a plus sign for an access list.
  EXPECT_EQ(Seen("mode"), "drwx------\n");
  EXPECT_EQ(fixture::ReadFileBytes(game.File("PCBOARD.SYS")).size(), 144u);
  EXPECT_EQ(fixture::ReadFileBytes(game.File("USERS")).size(), 400u);
  EXPECT_NE(Seen("PCBOARD.DAT").find("THE SAMPLE BOARD"), std::string::npos);
  // The caller's files do not outlive the call; the board's do.
  EXPECT_FALSE(fixture::FileExists(NodeFile("PCBOARD.SYS")));
  EXPECT_FALSE(fixture::FileExists(NodeFile("USERS")));
  EXPECT_TRUE(fixture::FileExists(NodeFile("PCBOARD.DAT")));
  EXPECT_NE(fixture::ReadFileText(NodeFile("zorbdoor.log")).find("exit code 7"), std::string::npos);
}

TEST_F(BridgeCall, APcbSysHostGetsItsFileBack) {
  fixture::TempDir host("host");
  fixture::PcbSys sys;
  sys.time_allowed = 7200;  // the host counts seconds
  fixture::WriteFileBytes(host.File("PCBOARD.SYS"), sys.FileBytes());
  std::string read_error;
  auto call = ReadDropFile(host.Path(), TimeUnit::kSeconds, clock.Now(), read_error);
  ASSERT_TRUE(call) << read_error;
  // The door leaves 30 minutes and turns ANSI on.
  const std::string write_back =
      "printf '\\036\\000' | dd of=\"$DRIVE_N/PCBOARD.SYS\" bs=1 seek=109 conv=notrunc "
      "2>/dev/null\n"
      "printf 'Y' | dd of=\"$DRIVE_N/PCBOARD.SYS\" bs=1 seek=11 conv=notrunc 2>/dev/null\n";
  // Octal 036 and 000 are 30 as a little-endian 16-bit number, written at offset 109, and the Y
  // goes to offset 11. conv=notrunc keeps the rest of the 144 bytes, which dd would otherwise cut
  // off after the written part.
  Door(write_back + "exit 0");
  EXPECT_EQ(Run(*call), 0) << error;
  Bytes back = fixture::ReadFileBytes(host.File("PCBOARD.SYS"));
  ASSERT_EQ(back.size(), 144u);
  // The door left 30 minutes and this host counts seconds, so the field goes back as 30 * 60 =
  // 1800. The time allowed was not touched by the door and must keep the host's own 7200.
  EXPECT_EQ(le::I16(&back[pcbsys::kMinutesRemaining]), 30 * 60);
  EXPECT_EQ(back[pcbsys::kGraphics], 'Y');
  EXPECT_EQ(le::I16(&back[pcbsys::kTimeAllowed]), 7200);

  // A door that ends with a fatal error writes nothing back; neither do we.
  fixture::WriteFileBytes(host.File("PCBOARD.SYS"), sys.FileBytes());
  // The host's file was put back to its first state above, since the earlier call changed it. The
  // same edits with exit code 99 must now leave it byte for byte as it was.
  Door(write_back + "exit 99");
  EXPECT_EQ(Run(*call), 99);
  EXPECT_EQ(fixture::ReadFileBytes(host.File("PCBOARD.SYS")), sys.FileBytes());
}

TEST_F(BridgeCall, WhatStopsACallBeforeTheDoor) {
  Door("exit 0");
  // The node is busy.
  std::string claim_error;
  {
    // The claim holds the node only to the end of this block. The next case depends on that, as it
    // expects a message about the door and not about a busy node.
    auto other = NodeDir::Claim(options.state_dir, node, claim_error);
    ASSERT_TRUE(other) << claim_error;
    EXPECT_EQ(Run(Door32()), kBridgeFailure);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
  }
  // No door program.
  options.door = door_dir.File("missing");
  EXPECT_EQ(Run(Door32()), kBridgeFailure);
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // A call that fails before the door starts must not leave the caller's data in the node
  // directory either.
  EXPECT_FALSE(fixture::FileExists(NodeFile("PCBOARD.SYS")));
  // No game here.
  unlink(game.File("ZORB10.CNF").c_str());
  EXPECT_EQ(Run(Door32()), kBridgeFailure);
  // options.door still names the missing program here, so this also shows that a missing game
  // configuration is reported even when the door is missing too.
  EXPECT_NE(error.find("ZORB10.CNF"), std::string::npos) << error;
}

TEST_F(BridgeCall, TheUtf8RelayBothWays) {
  // The door reads one line of keys and answers with box drawings and the
  // line it got, as CP437.
  Door(
      "IFS= read -r line\n"
      "printf '\\311\\315\\273 %s\\r\\n' \"$line\"\n"
      "printf '%s' \"$line\" > keys\n"
      "echo \"$COMDEV\" > comdev\n"
      "exit 4");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string typed = "caf\u00E9 \u2550\n";
  // The keys are written before Run(), which does not return until the door has ended. The socket
  // holds them until the relay reads them.
  ASSERT_EQ(write(pair[0], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  utf8 = true;
  LineChoice line;
  line.fd = pair[1];
  EXPECT_EQ(Run(Door32(), line), 4) << error;
  // With the relay in between, the door talks to pipes on its standard input and output and is
  // told stdio, not the number of the caller's socket.
  EXPECT_EQ(Seen("comdev"), "stdio\n");
  // U+00E9 becomes the CP437 byte 82 and U+2550 becomes CD. The newline is missing because the
  // shell's read takes it off.
  EXPECT_EQ(Seen("keys"), "caf\x82 \xCD");
  char buf[256];
  // The output is already in the socket once Run() has returned, so a relay that sent nothing
  // fails the test here and does not hang it.
  ssize_t n = recv(pair[0], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  // The door's octal 311, 315 and 273 are the CP437 bytes C9, CD and BB, which are U+2554, U+2550
  // and U+2557 on the caller's side.
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            "\u2554\u2550\u2557 caf\u00E9 \u2550\r\n");
  close(pair[0]);
  close(pair[1]);
}

TEST_F(BridgeCall, KeysTypedBeforeTheDoorComeFirst) {
  // Keys read off the line before the door started (during the probe)
  // reach the door ahead of what the caller types next, through the relay
  // even on a CP437 line, and translated on a UTF-8 one.
  Door("IFS= read -r line\nprintf '%s' \"$line\" > keys\necho \"$COMDEV\" > comdev\nexit 0");
  struct Case {
    bool utf8;
    std::string before, after, door_gets;
  };
  // No `before` ends in a newline, so the door's read finishes only when both parts have come:
  // "ab" and then "c\n" give "abc". Swapped or lost typing would show in the keys file.
  const Case cases[] = {
      {false, "ab", "c\n", "abc"},
      {false, "\x82", "\n", "\x82"},
      {true, "caf\u00E9", " \u2550\n", "caf\x82 \xCD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.door_gets);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(write(pair[0], c.after.data(), c.after.size()), static_cast<ssize_t>(c.after.size()));
    utf8 = c.utf8;
    typed_ahead = c.before;
    LineChoice line;
    line.fd = pair[1];
    EXPECT_EQ(Run(Door32(), line), 0) << error;
    EXPECT_EQ(Seen("comdev"), "stdio\n");
    EXPECT_EQ(Seen("keys"), c.door_gets);
    close(pair[0]);
    close(pair[1]);
  }
}

TEST_F(BridgeCall, TheCallerHangingUpReachesTheDoor) {
  // The door waits for a key; the caller's end closes instead.
  Door("if IFS= read -r line; then echo key > got; else echo eof > got; fi\nexit 0");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The caller's end is closed before the call begins, so the bridge meets the end of the line on
  // its first read. The door's own read then fails, and its exit code 0 is still what Run()
  // returns.
  close(pair[0]);
  utf8 = true;
  LineChoice line;
  line.fd = pair[1];
  EXPECT_EQ(Run(Door32(), line), 0) << error;
  EXPECT_EQ(Seen("got"), "eof\n");
  EXPECT_NE(fixture::ReadFileText(NodeFile("zorbdoor.log")).find("hung up"), std::string::npos);
  close(pair[1]);
}

TEST(DoorEnvironment, OursWithTheLineAndTheNode) {
  auto env = DoorEnvironment({"PATH=/bin", "COMDEV=/dev/ttyS0", "DRIVE_N=/old", "DRIVE_C=/c"},
                             "telnet:5", "/state/node1");
  // The comparison is by order: inherited COMDEV and DRIVE_N entries are dropped, others such as
  // DRIVE_C keep their place, and the new pair goes at the end.
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "DRIVE_C=/c", "COMDEV=telnet:5",
                                           "DRIVE_N=/state/node1"}));
}

TEST(ChooseNode, CommandLineThenDropFileThenDirectory) {
  fixture::TempDir root("hosts");
  std::string node7 = root.File("node7");
  mkdir(node7.c_str(), 0700);
  fixture::WriteFileBytes(node7 + "/PCBOARD.SYS", fixture::PcbSys{}.FileBytes());
  BridgeOptions o;
  HostCall call;
  call.path = node7 + "/PCBOARD.SYS";
  EXPECT_EQ(ChooseNode(o, call), 7);
  call.node = 0;
  // A node of 0 set in the call is an answer in its own right and beats the 7 from the directory.
  // The option's 12 then beats both.
  EXPECT_EQ(ChooseNode(o, call), 0);
  o.node = 12;
  EXPECT_EQ(ChooseNode(o, call), 12);

  EXPECT_EQ(NodeFromDirectory(node7 + "/"), 7);
  // No directory temp12 was created, so the number comes from the text of the path alone. Digits
  // after any such name count, and a path without them gives nullopt.
  EXPECT_EQ(NodeFromDirectory(root.File("temp12") + "/DOOR.SYS"), 12);
  EXPECT_EQ(NodeFromDirectory(root.File("drop") + "/DOOR.SYS"), std::nullopt);
  HostCall none;
  none.path = root.File("drop/DOOR.SYS");
  // With no option, no node in the call and no digits in the directory, the choice ends at node 1.
  EXPECT_EQ(ChooseNode(BridgeOptions{}, none), 1);
}

TEST(ChooseNode, ThePcbSysNodeByteBeforeTheDirectory) {
  fixture::TempDir root("hosts");
  struct Case {
    const char* dir;
    uint8_t node_byte;
    int node;
  };
  // A nonzero byte wins over the directory, so 9 in node7 gives 9. A zero byte counts as not set:
  // in node7 it gives 7, in drop the default 1.
  const Case cases[] = {{"drop", 5, 5}, {"drop", 0, 1}, {"node7", 9, 9}, {"node7", 0, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dir << " " << int(c.node_byte));
    std::string dir = root.File(c.dir);
    // Two cases share each directory, so the second mkdir fails without harm and the drop file is
    // simply overwritten.
    mkdir(dir.c_str(), 0700);
    fixture::PcbSys sys;
    sys.node_number = c.node_byte;
    fixture::WriteFileBytes(dir + "/PCBOARD.SYS", sys.FileBytes());
    std::string error, why;
    auto call = ReadDropFile(dir, TimeUnit::kAuto, CivilTime{2026, 6, 15, 14, 33, 0, 0}, error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(ChooseNode(BridgeOptions{}, *call, &why), c.node);
    EXPECT_FALSE(why.empty());
    BridgeOptions given;
    given.node = 2;
    EXPECT_EQ(ChooseNode(given, *call), 2);
  }
}

TEST_F(BridgeCall, TheLogSaysWhatWasMadeOfTheHostsFile) {
  Door("exit 0");
  fixture::TempDir host("host");
  fixture::PcbSys sys;
  sys.connect_speed = "Telne";
  sys.used_today = -30;        // this call's 30 minutes counted
  sys.minutes_remaining = 30;  // Synchronet's own count
  sys.full_name = "SPARROW";
  fixture::WriteFileBytes(host.File("PCBOARD.SYS"), sys.FileBytes());
  std::string read_error;
  // With kAuto the reader has to settle the time unit from the file itself. The log line with 30
  // minutes shows that the 30 was not taken as seconds.
  auto call =
      ReadDropFile(host.Path(), TimeUnit::kAuto, CivilTime{2026, 6, 15, 14, 33, 0, 0}, read_error);
  ASSERT_TRUE(call) << read_error;
  options.alias = true;
  ASSERT_EQ(Run(*call), 0) << error;
  std::string log = fixture::ReadFileText(NodeFile("zorbdoor.log"));
  EXPECT_NE(log.find("SPARROW, 30 minutes"), std::string::npos) << log;
  EXPECT_NE(log.find("read as Synchronet writes it (144 bytes, speed text \"Telne\""),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("name: PCBOARD.SYS name, as Synchronet's own real-name setting chose it; --alias"),
      std::string::npos)
      << log;
}

// Names from a host's file may carry escape sequences, a title or clipboard
// request, or a C1 control in UTF-8; the node's log shows them escaped, so
// that cat or tail -f on it does not obey them.
TEST_F(BridgeCall, HostileNamesReachTheLogEscaped) {
  Door("exit 0");
  fixture::Door32Sys drop;
  drop.real_name =
      "Eve\x1b[2J\x1b]0;t\x07\b\x7f\v\f\xc2\x9b"
      "2J";
  std::string parse_error;
  auto call = ParseDoor32Sys(drop.Text(), parse_error);
  ASSERT_TRUE(call) << parse_error;
  ASSERT_EQ(Run(*call), 0) << error;
  std::string log = fixture::ReadFileText(NodeFile("zorbdoor.log"));
  for (char c : log) {
    auto b = static_cast<uint8_t>(c);
    EXPECT_TRUE(c == '\n' || (b >= 0x20 && b != 0x7F && b != 0xC2)) << std::hex << int{b} << log;
  }
  EXPECT_NE(log.find("Eve\\x1B[2J\\x1B]0;t\\x07\\x08\\x7F\\x0B\\x0C\\xC2\\x9B2J"),
            std::string::npos)
      << log;
}

// The host's PCBOARD.SYS carried back in place: the disk refusing the part
// past the file's end (a file-size limit stands in for a full disk) leaves
// the host's own bytes as they were, never a file cut short.
TEST(RewriteHostFile, NeverLeavesTheHostsFileShort) {
  struct Case {
    const char* what;
    std::string before, after;
    bool limited;  // the disk takes nothing past the file's end
    bool ok;
    std::string left;
  };
  const std::string old_image(128, 'o');
  const Case cases[] = {
      {"longer, room for it", old_image, std::string(200, 'n'), false, true, std::string(200, 'n')},
      {"longer, no room", old_image, std::string(200, 'n'), true, false, old_image},
      {"shorter, cut to the image", old_image, std::string(100, 'n'), true, true,
       std::string(100, 'n')},
      {"the same length, no room needed", old_image, std::string(128, 'n'), true, true,
       std::string(128, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempDir dir{"host"};
    const std::string path = dir.File("PCBOARD.SYS");
    fixture::WriteFileBytes(path, c.before);
    chmod(path.c_str(), 0640);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.limited) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{c.before.size(), c.before.size()};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      _exit(RewriteHostFile(path, std::vector<uint8_t>(c.after.begin(), c.after.end())) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) == 0, c.ok);
    EXPECT_EQ(fixture::ReadFileText(path), c.left);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

}  // namespace
