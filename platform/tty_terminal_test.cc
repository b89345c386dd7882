#include "platform/tty_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/stream_terminal.h"
#include "screen/screen_model.h"

namespace {

class TtyTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Non-blocking, so that Sent() stops when the master has no more to read instead of hanging.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  // What the terminal was sent so far.
  std::string Sent() {
    // Reading drains the master, so each call returns what came since the call before; a call with
    // its result unused discards old output.
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;)
      all.append(buf, static_cast<size_t>(n));
    return all;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int master_ = -1, slave_ = -1;
  termios before_{};
  VirtualClock clock_;
};

TEST_F(TtyTerminalTest, RawModeAndBack) {
  {
    // The block ends with the terminal raw again after Retake, so the checks behind it show that
    // the destructor alone puts the modes back.
    TtySysopTerminal term(slave_, slave_, clock_);
    ASSERT_TRUE(term.Open());
    termios raw{};
    tcgetattr(slave_, &raw);
    EXPECT_EQ(raw.c_lflag & (ISIG | ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    term.Restore();
    termios back{};
    tcgetattr(slave_, &back);
    EXPECT_EQ(back.c_lflag, before_.c_lflag);
    term.Retake();
    tcgetattr(slave_, &raw);
    EXPECT_EQ(raw.c_lflag & ICANON, 0u);
  }
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  // Restore resets the rendition, autowrap and cursor.
  const std::string sent = Sent();
  EXPECT_NE(sent.find("\x1b[0m\x1b[?7h\x1b[?25h"), std::string::npos);
}

TEST_F(TtyTerminalTest, NotATty) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  TtySysopTerminal term(p[0], p[1], clock_);
  EXPECT_FALSE(term.Open());
  close(p[0]);
  close(p[1]);
}

TEST_F(TtyTerminalTest, RowsFromWindowSize) {
  TtySysopTerminal term(slave_, slave_, clock_);
  EXPECT_EQ(term.Rows(), 25);  // no size known
  winsize ws{};
  ws.ws_row = 43;
  ws.ws_col = 100;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  // The size is asked again only after the window-size signal.
  EXPECT_EQ(term.Rows(), 25);
  // The handler has run by the time raise returns, so the next Rows() finds the resize count moved
  // on and asks the tty.
  raise(SIGWINCH);
  EXPECT_EQ(term.Rows(), 43);
  EXPECT_EQ(term.Columns(), 100);
}

TEST_F(TtyTerminalTest, KeysDecoded) {
  TtySysopTerminal term(slave_, slave_, clock_);
  ASSERT_TRUE(term.Open());
  EXPECT_FALSE(term.KeyPressed());
  Type(
      "\x03"
      "a\x1bOP\x7f");
  clock_.WaitForInput(0);  // the program waits for keys (and the wait ends at them)
  std::string keys;
  while (term.KeyPressed()) keys.push_back(static_cast<char>(term.ReadKey()));
  EXPECT_EQ(keys, std::string("\x03"
                              "a\0\x3b\x08",
                              5));
  EXPECT_EQ(clock_.Waits(), 1);  // nothing pending: no wait of its own
}

// The keyboard found quiet, or read to its end, is asked again only after
// the program has waited: between two waits (a key read, its answer sent,
// lines of output) the looks could find nothing that the next wait does
// not end at.
TEST_F(TtyTerminalTest, AKeyTypedAfterALookIsSeenAfterTheNextWait) {
  TtySysopTerminal term(slave_, slave_, clock_);
  ASSERT_TRUE(term.Open());
  EXPECT_FALSE(term.KeyPressedInPassing());
  Type("a");
  EXPECT_FALSE(term.KeyPressedInPassing());
  EXPECT_FALSE(term.KeyPressed());
  clock_.WaitForInput(1);
  EXPECT_TRUE(term.KeyPressedInPassing());
  EXPECT_EQ(term.ReadKey(), 'a');
  Type("b");  // after the read that took the "a"
  EXPECT_FALSE(term.KeyPressed());
  clock_.WaitForInput(1);
  EXPECT_TRUE(term.KeyPressed());
  EXPECT_EQ(term.ReadKey(), 'b');
}

TEST_F(TtyTerminalTest, LoneEscapeAfterGraceOnTheClock) {
  TtySysopTerminal term(slave_, slave_, clock_);
  ASSERT_TRUE(term.Open());
  Type("\x1b");
  const int64_t start = clock_.NowMs();
  ASSERT_TRUE(term.KeyPressed());
  EXPECT_EQ(term.ReadKey(), 0x1B);
  EXPECT_GE(clock_.NowMs() - start, TtySysopTerminal::kEscapeGraceMs);
  EXPECT_GE(clock_.Waits(), 1);
  EXPECT_FALSE(term.KeyPressed());
  // ESC and a letter typed together is the Alt key, without waiting for
  // more than the keys themselves.
  Type("\x1bi");
  clock_.WaitForInput(0);
  const int64_t waits = clock_.Waits();
  ASSERT_TRUE(term.KeyPressed());
  EXPECT_EQ(term.ReadKey(), 0);
  EXPECT_EQ(term.ReadKey(), 0x17);
  EXPECT_EQ(clock_.Waits(), waits);
}

TEST_F(TtyTerminalTest, KeyboardGoneStopsPolling) {
  TtySysopTerminal term(slave_, slave_, clock_);
  ASSERT_TRUE(term.Open());
  EXPECT_EQ(term.KeyFd(), slave_);
  close(master_);  // the sysop's terminal hangs up
  // The master is closed already, so TearDown gets another open descriptor to close in its place.
  master_ = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(term.KeyPressed());
  EXPECT_EQ(term.KeyFd(), -1);
  // With the descriptor at -1, ReadAvailable returns before any poll.
  EXPECT_FALSE(term.KeyPressed());
}

TEST_F(TtyTerminalTest, DrawsChangesOnlyAndAllAfterRetake) {
  TtySysopTerminal term(slave_, slave_, clock_);
  ASSERT_TRUE(term.Open());
  ScreenModel s(25);
  term.Draw(s);
  const std::string first = Sent();
  EXPECT_NE(first.find("\x1b[?7l"), std::string::npos);
  term.Draw(s);
  // The same model again gives an empty frame, and Draw then writes nothing.
  EXPECT_EQ(Sent(), "");
  s.Write("\xb0");
  term.Draw(s);
  // One changed cell: move to row 1, column 1, set attribute 0x07 as grey on black, then CP437
  // 0xb0 as U+2591.
  EXPECT_EQ(Sent(), "\x1b[1;1H\x1b[0;37;40m\u2591");
  term.Restore();
  term.Retake();
  // Discards the reset sequence that Restore wrote, so that only the new frame is measured.
  Sent();
  term.Draw(s);
  // Retake forgot the shown frame, so all 80 * 25 = 2000 cells are sent again, with sequences on
  // top.
  EXPECT_GT(Sent().size(), 80u * 25u);
}

TEST_F(TtyTerminalTest, AFrameRingsOnceForTheBellsSinceTheLastOne) {
  TtySysopTerminal term(slave_, slave_, clock_);
  ASSERT_TRUE(term.Open());
  ScreenModel s(25);
  term.Draw(s);
  EXPECT_EQ(Sent().find('\a'), std::string::npos);
  s.Write("\a\a");
  term.Draw(s);
  EXPECT_EQ(Sent(), "\a");  // nothing else changed on the screen
  term.Draw(s);
  EXPECT_EQ(Sent(), "");
  term.Restore();
  term.Retake();  // a frame drawn whole does not ring old bells again
  Sent();
  term.Draw(s);
  EXPECT_EQ(Sent().find('\a'), std::string::npos);
}

TEST_F(TtyTerminalTest, PassThroughInUtf8) {
  TtySysopTerminal term(slave_, slave_, clock_);
  ASSERT_TRUE(term.Open());
  Sent();
  term.PassThrough("\x1b[1;33mOK \xdb\r\n");
  EXPECT_EQ(Sent(), "\x1b[1;33mOK \u2588\r\n");
}

TEST(StreamTerminal, BytesUnchangedNoKeys) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  StreamSysopTerminal term(p[1]);
  EXPECT_TRUE(term.StreamOnly());
  EXPECT_FALSE(term.KeyPressed());
  term.PassThrough("\x1b[2J");
  term.PassThrough("\xdb\r\n");
  char buf[64] = {};
  // Held until the flush (which the program's waits and its end do).
  EXPECT_EQ(read(p[0], buf, sizeof buf), -1);
  term.Flush();
  // Four bytes from the first call and three from the second arrive in one piece.
  ASSERT_EQ(read(p[0], buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "\x1b[2J\xdb\r\n");
  // A large stream goes out in pieces of 16 KiB without a flush.
  const std::string block(16384, 'x');
  // Exactly kBlock bytes: the size test is "at least", so this call writes by itself.
  term.PassThrough(block);
  std::string got(20000, '\0');
  EXPECT_EQ(read(p[0], got.data(), got.size()), 16384);
  close(p[0]);
  // The host catches SIGPIPE, so a reader that went away is EPIPE.
  auto old = signal(SIGPIPE, SIG_IGN);
  term.PassThrough("reader gone");
  term.PassThrough("and again");
  signal(SIGPIPE, old);
  close(p[1]);
}

}  // namespace
