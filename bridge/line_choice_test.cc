// Which line the door gets from what the host said and what this process
// has open.
#include "bridge/line_choice.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each case runs ChooseLine against a made-up table of open descriptors and compares the COMDEV
// text, which shows the chosen descriptor and the telnet decision at once.
TEST(LineChoice, FromTheHostsWordAndTheDescriptors) {
  struct Case {
    const char* what;
    CommType comm;
    std::optional<int> handle;
    std::optional<int> socket;
    TelnetMode telnet;
    // What the probe finds open; a number left out is reported as closed, and that goes for
    // descriptor 0 too.
    std::map<int, DescriptorKind> open;
    std::string comdev;
    int same_as_stdin = -1;  // a descriptor open on standard input's file
  };
  using K = DescriptorKind;
  // Standard I/O on a terminal, for the cases where the handle is absent or not open.
  const std::map<int, K> tty_stdio = {{0, K::kTerminal}, {1, K::kTerminal}};
  // Pairs of cases differ in one condition to pin down a single rule. With a TCP socket on 4 and a
  // terminal on 0 the result is "stdio", but adding 4 as the command line's socket gives
  // "telnet:4". Where 0 is missing from the table, standard input counts as closed, so the relay
  // rule does not apply and the handle is taken.
  const Case cases[] = {
      {"standard I/O on a pty", CommType::kLocal, std::nullopt, std::nullopt, TelnetMode::kAuto,
       tty_stdio, "stdio"},
      {"a telnet socket handed over, standard I/O no terminal",
       CommType::kTelnet,
       5,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kOther}, {5, K::kTcpSocket}},
       "telnet:5"},
      {"a socket beside a pty: the host relays the pty and still reads the socket",
       CommType::kTelnet,
       4,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kTerminal}, {1, K::kTerminal}, {4, K::kTcpSocket}},
       "stdio"},
      {"the same, with the socket asked for",
       CommType::kTelnet,
       4,
       4,
       TelnetMode::kAuto,
       {{0, K::kTerminal}, {4, K::kTcpSocket}},
       "telnet:4"},
      {"a handle that is standard input's own pty",
       CommType::kTelnet,
       5,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kTerminal}, {5, K::kTerminal}},
       "stdio",
       5},
      {"a handle of 0 on a socket: standard I/O, telnet",
       CommType::kTelnet,
       0,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kTcpSocket}},
       "telnet:0"},
      {"the socket, telnet off",
       CommType::kTelnet,
       5,
       std::nullopt,
       TelnetMode::kOff,
       {{5, K::kTcpSocket}},
       "fd:5"},
      {"an SSH session's socket pair: raw",
       CommType::kTelnet,
       6,
       std::nullopt,
       TelnetMode::kAuto,
       {{6, K::kOtherSocket}},
       "fd:6"},
      {"telnet on, asked for",
       CommType::kTelnet,
       6,
       std::nullopt,
       TelnetMode::kOn,
       {{6, K::kOtherSocket}},
       "telnet:6"},
      {"a handle this process does not have: standard I/O", CommType::kTelnet, 9, std::nullopt,
       TelnetMode::kAuto, tty_stdio, "stdio"},
      {"a handle that is a file: standard I/O",
       CommType::kTelnet,
       3,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kTerminal}, {3, K::kOther}},
       "stdio"},
      {"a serial line handed over",
       CommType::kSerial,
       4,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kTerminal}, {4, K::kTerminal}},
       "fd:4"},
      {"the sysop at the host's console ignores the handle",
       CommType::kLocal,
       5,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kTerminal}, {5, K::kTcpSocket}},
       "stdio"},
      {"the command line's socket wins",
       CommType::kTelnet,
       5,
       7,
       TelnetMode::kAuto,
       {{5, K::kTcpSocket}, {7, K::kTcpSocket}},
       "telnet:7"},
      {"standard I/O on a TCP socket",
       CommType::kLocal,
       std::nullopt,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kTcpSocket}},
       "telnet:0"},
      {"telnet on for a pty: raw", CommType::kLocal, std::nullopt, std::nullopt, TelnetMode::kOn,
       tty_stdio, "stdio"},
  };
  for (const auto& c : cases) {
    // The cases share the same assertions, so a failure needs the case's description to be told
    // apart.
    SCOPED_TRACE(c.what);
    HostCall call;
    call.comm = c.comm;
    call.handle = c.handle;
    auto probe = [&](int fd) {
      auto it = c.open.find(fd);
      if (it == c.open.end()) return Descriptor{};
      // The device is always 1 and the inode is the descriptor's own number, so two descriptors
      // are different files unless the case says otherwise. With same_as_stdin at 5, descriptor 5
      // gets inode 0, the same as descriptor 0, and SameFile holds if the kinds match too. The
      // default of -1 matches no descriptor probed here.
      return Descriptor{it->second, 1, static_cast<uint64_t>(fd == c.same_as_stdin ? 0 : fd)};
    };
    std::string error;
    auto line = ChooseLine(call, c.socket, c.telnet, probe, error);
    // Must be fatal, since the next lines dereference the result; it ends the whole test, so later
    // cases do not run.
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Comdev(), c.comdev);
    EXPECT_FALSE(line->note.empty()) << "the log says which line and why";
  }
}

// A socket named on the command line has no fallback: when it is closed the call fails instead of
// turning to standard I/O.
TEST(LineChoice, TheCommandLinesSocketMustBeOpen) {
  HostCall call;
  std::string error;
  // The probe reports every descriptor as closed, because a default Descriptor has kind kClosed.
  auto line = ChooseLine(
      call, 8, TelnetMode::kAuto, [](int) { return Descriptor{}; }, error);
  EXPECT_FALSE(line);
  // The message has to name the descriptor that was asked for.
  EXPECT_NE(error.find('8'), std::string::npos);
}

// When the terminal is preferred to the host's socket, the note must say so and give the option
// that overrides it.
TEST(LineChoice, TheRelayIsLoggedWithTheWayToTheSocket) {
  HostCall call;
  call.comm = CommType::kTelnet;
  call.handle = 4;
  auto probe = [](int fd) {
    // Descriptor 4 is a socket with inode 4 and standard input a terminal with inode 0. They must
    // differ, or the check for standard input's own file would answer before the relay rule is
    // reached.
    return Descriptor{fd == 4 ? DescriptorKind::kTcpSocket : DescriptorKind::kTerminal, 1,
                      static_cast<uint64_t>(fd)};
  };
  std::string error;
  auto line = ChooseLine(call, std::nullopt, TelnetMode::kAuto, probe, error);
  ASSERT_TRUE(line);
  EXPECT_NE(line->note.find("standard I/O used"), std::string::npos) << line->note;
  // The number comes from the handle, so the sysop can copy the option from the log as it stands.
  EXPECT_NE(line->note.find("--socket 4"), std::string::npos) << line->note;
}

// A local console only on a terminal of the sysop's, never on the caller's
// line, and only when asked for.
TEST(LineChoice, TheLocalConsole) {
  using K = DescriptorKind;
  struct Case {
    const char* what;
    bool asked;
    // -1 stands for standard I/O, as in LineChoice.
    int line_fd;
    K stdin_kind;
    // Makes the probe report the line as the same open file as standard input, though its number
    // differs.
    bool line_is_stdin;
    bool given;
    // Whether an error text is expected. Both this and given are false when no console was asked
    // for, which is not an error.
    bool refused;
  };
  const Case cases[] = {
      {"not asked for", false, 5, K::kTerminal, false, false, false},
      {"asked for, a terminal beside the socket", true, 5, K::kTerminal, false, true, false},
      {"asked for, the caller on standard I/O", true, -1, K::kTerminal, false, false, true},
      {"asked for, standard input a pipe", true, 5, K::kOther, false, false, true},
      {"asked for, the line is standard input's terminal", true, 5, K::kTerminal, true, false,
       true},
      {"not asked for, the caller on standard I/O", false, -1, K::kTerminal, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built by hand instead of through ChooseLine, as GiveLocalConsole looks only at the
    // descriptor.
    LineChoice line;
    line.fd = c.line_fd;
    auto probe = [&](int fd) {
      if (fd == 0) return Descriptor{c.stdin_kind, 1, 0};
      return Descriptor{c.line_is_stdin ? c.stdin_kind : K::kTcpSocket, 1,
                        static_cast<uint64_t>(c.line_is_stdin ? 0 : fd)};
    };
    std::string error;
    EXPECT_EQ(GiveLocalConsole(c.asked, line, probe, error), c.given);
    // Checked for every case, so a console that is given or was not asked for must leave the error
    // empty.
    EXPECT_EQ(!error.empty(), c.refused) << error;
    if (c.refused) {
      // The hint is appended after whichever reason was set, so each refusal has to carry it.
      EXPECT_NE(error.find("zorbwatch"), std::string::npos) << error;
    }
  }
}

}  // namespace
