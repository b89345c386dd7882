/*
 * Tests how a request becomes a line: the error texts of failed opens, the device names and the
 * standard I/O check, and bytes sent both ways over a pty, pipes and sockets with either driver.
 * Request builds the input with no hangup seen, and a test changes the fields it is about. Tests
 * that put a pty or pipes in place of the program's own standard I/O collect results in variables
 * and assert after it is back, since a fatal assertion leaves the test function at once.
 */
#include "serial/com_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "serial/line_test_util.h"

namespace {

using namespace linetest;

ComOpenRequest Request(int port, bool fossil, std::optional<std::string> comdev) {
  ComOpenRequest r;
  r.port = port;
  r.use_fossil = fossil;
  r.comdev = std::move(comdev);
  r.hangup_signalled = [] { return false; };
  return r;
}

TEST(ComOpen, PortZeroIsNoLineAndNoError) {
  // Starts non-empty, so the check below shows that ComOpen clears an old text.
  std::string error = "stale";
  EXPECT_EQ(ComOpen(Request(0, true, std::nullopt), error), nullptr);
  EXPECT_EQ(error, "");
}

// One request that must fail. `error` is the start of the message for the door's own driver, which
// goes on with the reason in brackets, and the whole message for FOSSIL.
struct BadLine {
  const char* name;
  int port;
  bool fossil;
  std::optional<std::string> comdev;
  std::string error;
  std::string detail_has;  // part of the detail text
};

class ComOpenFails : public ::testing::TestWithParam<BadLine> {};

TEST_P(ComOpenFails, NamesTheLine) {
  const BadLine& c = GetParam();
  std::string error, detail;
  EXPECT_EQ(ComOpen(Request(c.port, c.fossil, c.comdev), error, &detail), nullptr);
  // rfind from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  EXPECT_NE(detail.find(c.detail_has), std::string::npos) << detail;
  if (c.fossil) {
    EXPECT_EQ(error, c.error);  // the FOSSIL text is exactly this
  }
}

// The port is in the message as given, but the default device counts from 0: port 40 gives
// /dev/ttyS39, which the test machine must not have.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComOpenFails,
    ::testing::Values(
        BadLine{"fossil_missing_device", 2, true, "/nonexistent/modem",
                "FOSSIL driver not present! COM channel: 2", "/nonexistent/modem: No such file"},
        BadLine{"uart_missing_device", 1, false, "/nonexistent/modem",
                "Serial port not usable! COM channel: 1 (/nonexistent/modem: No such file",
                "/nonexistent/modem"},
        BadLine{"default_device_by_port", 40, true, std::nullopt,
                "FOSSIL driver not present! COM channel: 40", "/dev/ttyS39"},
        BadLine{"not_a_serial_device", 1, false, "/dev/null",
                "Serial port not usable! COM channel: 1", "/dev/null: not a serial device"},
        BadLine{"descriptor_not_open", 3, true, "fd:987",
                "FOSSIL driver not present! COM channel: 3", "descriptor 987 is not open"},
        BadLine{"descriptor_not_a_number", 1, false, "fd:x1",
                "Serial port not usable! COM channel: 1", "not a descriptor number"},
        BadLine{"telnet_without_number", 1, true,
                "telnet:", "FOSSIL driver not present! COM channel: 1", "not a descriptor number"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ComOpen, RefusesDescriptorsThatAreNoLine) {
  // A regular file is always at its end: no caller could be there.
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::string error, detail;
  std::string comdev = "fd:" + std::to_string(fileno(f));
  EXPECT_EQ(ComOpen(Request(1, false, comdev), error, &detail), nullptr);
  EXPECT_NE(detail.find("not a terminal, socket or pipe"), std::string::npos) << detail;
  fclose(f);

  // telnet: needs a socket.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  comdev = "telnet:" + std::to_string(p[0]);
  EXPECT_EQ(ComOpen(Request(1, true, comdev), error, &detail), nullptr);
  EXPECT_NE(detail.find("is not a socket"), std::string::npos) << detail;
  close(p[0]);
  close(p[1]);
}

TEST(ComOpen, DeviceNames) {
  EXPECT_EQ(ComDeviceName(Request(1, true, std::nullopt)), "/dev/ttyS0");
  // An empty COMDEV acts like an unset one: port 4 gives /dev/ttyS3.
  EXPECT_EQ(ComDeviceName(Request(4, true, "")), "/dev/ttyS3");
  EXPECT_EQ(ComDeviceName(Request(1, true, "/dev/ttyUSB0")), "/dev/ttyUSB0");
  EXPECT_EQ(ComDeviceName(Request(1, true, "STDIO")), "standard I/O");
  EXPECT_EQ(ComDeviceName(Request(1, true, "fd:5")), "descriptor 5");
  EXPECT_EQ(ComDeviceName(Request(1, true, "telnet:7")), "telnet on descriptor 7");
  EXPECT_TRUE(ComUsesStandardIo(std::string("stdio")));
  EXPECT_FALSE(ComUsesStandardIo(std::nullopt));
  // A host's own number for what is standard I/O after all.
  EXPECT_TRUE(ComUsesStandardIo(std::string("fd:0")));
  EXPECT_TRUE(ComUsesStandardIo(std::string("telnet:1")));
  // With standard input closed, the path would lead nowhere, stat would fail and the answer would
  // be false.
  if (fcntl(STDIN_FILENO, F_GETFD) != -1) {
    EXPECT_TRUE(ComUsesStandardIo(std::string("/proc/self/fd/0")));
  }
  int other[2];
  ASSERT_EQ(pipe(other), 0);
  // A new pipe has an inode of its own, so neither of its ends matches standard input or output.
  EXPECT_FALSE(ComUsesStandardIo("fd:" + std::to_string(other[0])));
  EXPECT_FALSE(ComUsesStandardIo("telnet:" + std::to_string(other[1])));
  close(other[0]);
  close(other[1]);
  // Holds with or without such a port: a failed stat answers false too.
  EXPECT_FALSE(ComUsesStandardIo(std::string("/dev/ttyS0")));
}

// Both drivers over each kind of line: bytes both ways, and a tty left in
// raw mode with its speed and format as found, put back at Close.
class ComOpenBothDrivers : public ::testing::TestWithParam<bool> {
 protected:
  // A test below sends after the caller's end is closed; the default action of SIGPIPE would end
  // the whole test program.
  void SetUp() override { IgnoreSigpipe(); }
  bool fossil() const { return GetParam(); }
};

TEST_P(ComOpenBothDrivers, SerialDeviceByPathGoesRawAndIsPutBack) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  // An unusual speed and format, so that a driver setting its own values would show up below.
  cfsetispeed(&before, B2400);
  cfsetospeed(&before, B2400);
  before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
  // Read back because tcsetattr succeeds when only some of the changes were taken; `before` must
  // be what the tty really holds.
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);

  std::string error;
  auto line = ComOpen(Request(1, fossil(), pty.slave_path), error);
  ASSERT_NE(line, nullptr) << error;

  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | ISTRIP), 0u);
  EXPECT_EQ(cfgetospeed(&raw), B2400);
  EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB), before.c_cflag & (CSIZE | PARENB));

  // A duplicate, so that whatever the Peer does with its descriptor leaves pty.master open.
  Peer caller(dup(pty.master));
  line->Send("Hello\r\n");
  line->Drain();
  EXPECT_EQ(caller.Read(7), "Hello\r\n");
  caller.Write("k");
  EXPECT_TRUE(Eventually([&] { return line->ByteWaiting(); }));
  EXPECT_EQ(line->ReadByte(), 'k');
  EXPECT_TRUE(line->Carrier());

  // The settings are put back here, so `after` has to be read once this has returned.
  line->Close();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_P(ComOpenBothDrivers, StandardIoOnATerminal) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  // The test's own standard I/O is set aside while the line owns it; the
  // checks are made after it is back.
  fflush(stdout);
  // The flush had to come first, or buffered test output could turn up on the pty among the door's
  // bytes. These duplicates are the only way back to the real standard I/O.
  int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  dup2(pty.slave, STDIN_FILENO);
  dup2(pty.slave, STDOUT_FILENO);
  // Taken after the dup2, so these are the pty's flags. File status flags belong to the open
  // description, which duplicates share, so a change made through a plain duplicate would show
  // here.
  int in_flags = fcntl(STDIN_FILENO, F_GETFL);

  std::string error;
  auto line = ComOpen(Request(1, fossil(), "stdio"), error);
  termios raw{};
  tcgetattr(pty.slave, &raw);
  std::string echoed, key;
  bool carrier = false;
  int flags_while_open = fcntl(STDIN_FILENO, F_GETFL);
  // No ASSERT yet: it would return with standard I/O still on the pty.
  if (line) {
    Peer caller(dup(pty.master));
    caller.Write("z");
    // The result is dropped on purpose; if the byte never comes, the check of `key` further down
    // fails.
    Eventually([&] { return line->ByteWaiting(); });
    key = std::string(1, static_cast<char>(line->ReadByte()));
    line->Send("ok");
    line->Drain();
    echoed = caller.Read(2);
    carrier = line->Carrier();
    line->Close();
  }
  termios after{};
  tcgetattr(pty.slave, &after);
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);

  ASSERT_NE(line, nullptr) << error;
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(key, "z");
  EXPECT_EQ(echoed, "ok");
  EXPECT_TRUE(carrier);
  // The inherited descriptor's flags are untouched: the line used a
  // description of its own.
  EXPECT_EQ(flags_while_open, in_flags);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_P(ComOpenBothDrivers, StandardIoOnPipesEndsAtEndOfInput) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  fflush(stdout);
  int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
  dup2(in[0], STDIN_FILENO);
  dup2(out[1], STDOUT_FILENO);
  // Leaves standard input and output as the pipe ends in use, with in[1] as the writing end whose
  // closing brings end of input.
  close(in[0]);
  close(out[1]);

  std::string error;
  auto line = ComOpen(Request(1, fossil(), "stdio"), error);
  // Both start at the value the checks reject, so neither can pass without having been set.
  bool carrier_before = false, carrier_after = true;
  std::string sent;
  if (line) {
    carrier_before = line->Carrier();
    line->Send("bye");
    line->Drain();
    Peer reader(dup(out[0]));
    sent = reader.Read(3);
    close(in[1]);  // the caller's side of standard input goes away
    // Marks the end as closed, so the clean-up below closes it only when the line did not open.
    in[1] = -1;
    Eventually([&] { return !line->Carrier(); });
    carrier_after = line->Carrier();
    line->Close();
  }
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);
  if (in[1] >= 0) close(in[1]);
  close(out[0]);

  ASSERT_NE(line, nullptr) << error;
  EXPECT_TRUE(carrier_before);
  EXPECT_EQ(sent, "bye");
  EXPECT_FALSE(carrier_after);
}

TEST_P(ComOpenBothDrivers, NocdKeepsTheCarrier) {
  SocketPair sp;
  ComOpenRequest r = Request(1, fossil(), "fd:" + std::to_string(sp.door));
  r.nocd = "1";
  std::string error;
  auto line = ComOpen(r, error);
  ASSERT_NE(line, nullptr) << error;
  close(sp.TakeCaller());
  // Gives the line time to notice the closed end; otherwise a carrier still up might only mean
  // that the look came too early.
  PauseMs(20);
  EXPECT_TRUE(line->Carrier());
  line->Send("into the void");  // must not hang
  line->Close();
}

TEST_P(ComOpenBothDrivers, HangupSignalMeansNoCarrier) {
  SocketPair sp;
  bool hup = false;
  ComOpenRequest r = Request(1, fossil(), "fd:" + std::to_string(sp.door));
  // Replaces the fixed answer from Request. It refers to `hup`, which is declared before the line
  // and so outlives it.
  r.hangup_signalled = [&] { return hup; };
  std::string error;
  auto line = ComOpen(r, error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_TRUE(line->Carrier());
  hup = true;
  // The caller's end is still open, so only the signal's answer can have dropped the carrier.
  EXPECT_FALSE(line->Carrier());
  // Nothing was sent, yet the read returns instead of waiting, with the same byte from either
  // driver.
  EXPECT_EQ(line->ReadByte(), 0xE3);
  line->Close();
}

// The parameter is `use_fossil`: each test of the suite runs once with true and once with false.
INSTANTIATE_TEST_SUITE_P(Drivers, ComOpenBothDrivers, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Fossil" : "OwnDriver"; });

}  // namespace
