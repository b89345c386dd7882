// Which line the door gets from what the host said and what this process
// has open.
#include "bridge/line_choice.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Runs one table of situations through ChooseLine and compares the COMDEV text, which shows the
// chosen descriptor and the telnet decision at once.
TEST(LineChoice, FromTheHostsWordAndTheDescriptors) {
  struct Case {
    const char* what;
    CommType comm;
    std::optional<int> handle;
    std::optional<int> socket;
    TelnetMode telnet;
    // The descriptors this pretended process has, by number; one that is not listed counts as
    // closed.
    std::map<int, DescriptorKind> open;
    std::string comdev;
  };
  using K = DescriptorKind;
  const std::map<int, K> tty_stdio = {{0, K::kTerminal}, {1, K::kTerminal}};
  // Rows that differ in one input show what decides: descriptor 6 is the same non-TCP socket
  // twice, raw on auto and telnet when asked for. Descriptor 0 is listed where the choice falls
  // back to standard I/O, since its kind is then looked up.
  const Case cases[] = {
      {"standard I/O on a pty", CommType::kLocal, std::nullopt, std::nullopt, TelnetMode::kAuto,
       tty_stdio, "stdio"},
      {"a telnet socket handed over",
       CommType::kTelnet,
       5,
       std::nullopt,
       TelnetMode::kAuto,
       {{0, K::kTerminal}, {5, K::kTcpSocket}},
       "telnet:5"},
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
       {{4, K::kTerminal}},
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
    // Adds the row's description to a failure message, as the checks are the same lines for each
    // row.
    SCOPED_TRACE(c.what);
    HostCall call;
    call.comm = c.comm;
    call.handle = c.handle;
    // Stands in for the real look at descriptors, so no sockets or terminals have to be opened for
    // the test.
    auto probe = [&](int fd) {
      auto it = c.open.find(fd);
      return it == c.open.end() ? K::kClosed : it->second;
    };
    std::string error;
    auto line = ChooseLine(call, c.socket, c.telnet, probe, error);
    // Must end the test on failure, because the next line dereferences the result. The rows after
    // a failed one are then not run.
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->Comdev(), c.comdev);
  }
}

// An explicit socket gets no fallback to standard I/O, unlike a handle from the drop file: the
// result is empty.
TEST(LineChoice, TheCommandLinesSocketMustBeOpen) {
  HostCall call;
  std::string error;
  auto line = ChooseLine(
      call, 8, TelnetMode::kAuto, [](int) { return DescriptorKind::kClosed; }, error);
  EXPECT_FALSE(line);
  // The message has to name the descriptor that was asked for, so only its number is looked for
  // and the wording may change.
  EXPECT_NE(error.find('8'), std::string::npos);
}

}  // namespace
