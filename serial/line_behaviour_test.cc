// What both drivers must do on every kind of line: carrier and hang-up,
// back-pressure from a caller who stops reading, telnet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_open.h"
#include "serial/line_test_util.h"

namespace {

using namespace linetest;

class BothDrivers : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { IgnoreSigpipe(); }
  std::unique_ptr<SerialLine> Open(const std::string& comdev, int32_t output_lockup_ms = 20000) {
    ComOpenRequest r;
    r.port = 1;
    r.use_fossil = GetParam();
    r.comdev = comdev;
    r.hangup_signalled = [] { return false; };
    r.tuning.output_lockup_ms = output_lockup_ms;
    std::string error;
    auto line = ComOpen(r, error);
    EXPECT_NE(line, nullptr) << error;
    return line;
  }
};

std::string Fd(int fd) { return "fd:" + std::to_string(fd); }
std::string Telnet(int fd) { return "telnet:" + std::to_string(fd); }

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST_P(BothDrivers, CarrierLostAtIdleWakesTheMainLine) {
  SocketPair sp;
  auto line = Open(Fd(sp.door));
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->Carrier());
  EXPECT_FALSE(line->ByteWaiting());
  EXPECT_FALSE(WakeWithin(*line, 20));  // idle: nothing to wake for

  close(sp.TakeCaller());
  // The clock's poll on the wake-up descriptor returns at once...
  EXPECT_TRUE(WakeWithin(*line, 1000));
  EXPECT_TRUE(Eventually([&] { return !line->Carrier(); }, 1000));
  EXPECT_FALSE(line->ByteWaiting());
  EXPECT_EQ(line->ReadByte(), 0xE3);
  // ...and once the loss is known it stays quiet: no busy waits after it.
  EXPECT_FALSE(WakeWithin(*line, 20));
  line->Close();
}

TEST_P(BothDrivers, CarrierLostOnAPtyMaster) {
  PtyPair pty;
  auto line = Open(pty.slave_path);
  ASSERT_TRUE(line);
  close(pty.slave);
  pty.slave = -1;
  EXPECT_TRUE(line->Carrier());
  close(pty.master);
  pty.master = -1;
  EXPECT_TRUE(Eventually([&] { return !line->Carrier(); }, 1000));
  EXPECT_EQ(line->ReadByte(), 0xE3);
  line->Close();
}

TEST_P(BothDrivers, CarrierLostDuringOutputEndsTheSendWithinASecond) {
  SocketPair sp(4096);
  auto line = Open(Fd(sp.door));
  ASSERT_TRUE(line);
  // The caller reads nothing, then hangs up while the door is still
  // sending a long screen.
  int caller = sp.TakeCaller();
  std::thread hangup([caller] {
    PauseMs(100);
    close(caller);
  });
  int64_t t0 = LineMonotonicMs();
  line->Send(Pattern(200000));
  line->Drain();
  int64_t took = LineMonotonicMs() - t0;
  hangup.join();
  EXPECT_FALSE(line->Carrier());
  EXPECT_GE(took, 90);
  EXPECT_LT(took, 1100);
  line->Close();
}

TEST_P(BothDrivers, ACallerWhoStopsReadingCostsNoCpuAndLosesNothing) {
  SocketPair sp(4096);
  auto line = Open(Fd(sp.door));
  ASSERT_TRUE(line);
  const std::string text = Pattern(60000);
  std::string got;
  double cpu_blocked = 0;
  int caller = sp.TakeCaller();
  double cpu0 = CpuMs();
  std::thread reader([&] {
    PauseMs(200);  // not reading at first: the socket fills up
    cpu_blocked = CpuMs() - cpu0;
    Peer p(caller);
    got = p.Read(text.size(), 1000);
  });
  int64_t t0 = LineMonotonicMs();
  line->Send(text);
  line->Drain();
  int64_t wall = LineMonotonicMs() - t0;
  reader.join();
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  EXPECT_GE(wall, 150);
  // 200 ms blocked on a full socket: a spinning wait would burn most of it.
  EXPECT_LT(cpu_blocked, 20.0 * kCpuScale);
  printf("[ figures  ] %s blocked 200 ms on a full socket: %.2f ms CPU\n",
         GetParam() ? "FOSSIL" : "own driver", cpu_blocked);
  line->Close();
}

// A caller whose line is full and does not drain: on a socket, a telnet
// socket and a pty, in a long send and in the drain after a short one, the
// line locks up when nothing has moved for output_lockup_ms, is hung up,
// and sends and drains no more.
TEST_P(BothDrivers, OutputThatDoesNotMoveLocksTheLine) {
  struct Kind {
    const char* what;
    std::size_t length;  // more than the line holds: Send waits; less: Drain waits
  };
  for (Kind k : {Kind{"a long screen", 400000}, Kind{"a short one", 30000}}) {
    for (const char* line_kind : {"socket", "telnet", "pty"}) {
      SCOPED_TRACE(std::string(line_kind) + ", " + k.what);
      // The caller's window is small and it never reads.
      TcpPair tcp(/*caller_rcvbuf=*/4096, /*door_sndbuf=*/131072);
      ASSERT_GE(tcp.door, 0);
      PtyPair pty;
      std::string comdev = line_kind == std::string("socket")   ? Fd(tcp.door)
                           : line_kind == std::string("telnet") ? Telnet(tcp.door)
                                                                : pty.slave_path;
      auto line = Open(comdev, /*output_lockup_ms=*/150);
      ASSERT_TRUE(line);
      RecordingObserver seen;
      line->SetObserver(&seen);
      Peer caller(tcp.TakeCaller());
      double cpu0 = CpuMs();
      int64_t t0 = LineMonotonicMs();
      line->Send(Pattern(k.length));
      line->Drain();
      int64_t took = LineMonotonicMs() - t0;
      EXPECT_GE(took, 140);
      EXPECT_LT(took, 1200);
      EXPECT_LT(CpuMs() - cpu0, 30.0 * kCpuScale);  // blocked, not spinning
      EXPECT_EQ(seen.output_lockups, 1);
      EXPECT_EQ(seen.lockups, 0);
      EXPECT_EQ(seen.notices, "\r\n[OUTPUT LOCKUP!]\a\a\a\a\a");
      if (line_kind != std::string("pty")) {
        EXPECT_TRUE(Eventually([&] { return !line->Carrier(); }));  // hung up
      }
      // Locked: nothing more is sent or waited for.
      t0 = LineMonotonicMs();
      line->Send(Pattern(k.length));
      line->Drain();
      EXPECT_LT(LineMonotonicMs() - t0, 50);
      EXPECT_EQ(seen.output_lockups, 1);
      line->Close();
    }
  }
}

TEST_P(BothDrivers, OutputLeftWaitingLocksTheLineWhileTheDoorWaitsForAKey) {
  // The screen went into the kernel's queue and the door waits for a key,
  // looking at the carrier as every wait does.
  TcpPair tcp(/*caller_rcvbuf=*/4096, /*door_sndbuf=*/131072);
  ASSERT_GE(tcp.door, 0);
  auto line = Open(Telnet(tcp.door), /*output_lockup_ms=*/150);
  ASSERT_TRUE(line);
  RecordingObserver seen;
  line->SetObserver(&seen);
  Peer caller(tcp.TakeCaller());
  line->Send(Pattern(30000));
  int64_t t0 = LineMonotonicMs();
  EXPECT_TRUE(Eventually(
      [&] {
        WakeWithin(*line, 100);
        return !line->ByteWaiting() && !line->Carrier();
      },
      2000));
  EXPECT_GE(LineMonotonicMs() - t0, 100);
  EXPECT_EQ(seen.output_lockups, 1);
  line->Close();
}

TEST_P(BothDrivers, SlowOutputThatMovesIsNoLockUp) {
  SocketPair sp(4096);
  auto line = Open(Fd(sp.door), /*output_lockup_ms=*/150);
  ASSERT_TRUE(line);
  RecordingObserver seen;
  line->SetObserver(&seen);
  const std::string text = Pattern(40000);
  std::string got;
  int caller = sp.TakeCaller();
  std::thread reader([&] {
    // A slow caller: a little every 50 ms, for longer than the lock-up time.
    Peer p(caller);
    while (got.size() < text.size()) {
      PauseMs(50);
      got += p.Read(std::min<std::size_t>(4000, text.size() - got.size()), 1000);
    }
  });
  line->Send(text);
  line->Drain();
  reader.join();
  EXPECT_EQ(seen.output_lockups, 0);
  EXPECT_TRUE(got == text);
  line->Close();
}

// A screen in few writes: the first bytes after a wait (or a key) go out
// at once, what follows is held until the program waits (SendHeld) or a
// chunk has gathered; the wait is told whether anything went out.
TEST_P(BothDrivers, LinesAfterTheFirstGoOutTogetherWhenTheProgramWaits) {
  SocketPair sp;
  auto line = Open(Fd(sp.door));
  ASSERT_TRUE(line);
  Peer caller(sp.TakeCaller());
  line->Send("first");
  EXPECT_EQ(caller.ReadFor(40), "first");
  line->Send("two ");
  line->Send("three");
  EXPECT_EQ(caller.ReadFor(40), "") << "held until the program waits";
  EXPECT_EQ(line->OutputQueued(), 9u);
  EXPECT_TRUE(line->SendHeld());
  EXPECT_EQ(caller.ReadFor(40), "two three");
  EXPECT_FALSE(line->SendHeld()) << "nothing since the last wait";
  // After the wait the first bytes go at once again; a chunk's worth goes
  // without a wait.
  line->Send("again");
  EXPECT_EQ(caller.ReadFor(40), "again");
  const std::string big(3000, 'x');
  for (std::size_t at = 0; at < big.size(); at += 250) line->Send(big.substr(at, 250));
  EXPECT_GE(caller.ReadFor(40).size(), 2048u);
  line->SendHeld();
  // The answer to a key is not held behind it.
  caller.Write("k");
  ASSERT_TRUE(Eventually([&] { return line->ByteWaiting(); }));
  caller.ReadFor(20);
  line->Send("held?");
  line->Send("no");
  EXPECT_EQ(caller.ReadFor(40), "held?");
  EXPECT_EQ(line->ReadByte(), 'k');
  EXPECT_EQ(caller.ReadFor(40), "no");
  line->Send("answer");
  EXPECT_EQ(caller.ReadFor(40), "answer");
  // Closing sends what is held.
  line->Send(" last");
  line->Close();
  EXPECT_EQ(caller.ReadFor(40), " last");
}

TEST_P(BothDrivers, LowerDtrHangsUpASocket) {
  SocketPair sp;
  auto line = Open(Fd(sp.door));
  ASSERT_TRUE(line);
  Peer caller(sp.TakeCaller());
  line->Send("NO CARRIER");
  line->Drain();
  line->LowerDtr();
  EXPECT_EQ(caller.Read(10), "NO CARRIER");
  EXPECT_TRUE(caller.SeesEof());
  EXPECT_FALSE(line->Carrier());
  line->RaiseDtr();  // nothing to raise on a socket
  line->Close();
}

TEST_P(BothDrivers, CloseLeavesAnInheritedDescriptorOpen) {
  SocketPair sp;
  {
    auto line = Open(Fd(sp.door));
    ASSERT_TRUE(line);
    line->Close();
  }
  // Reopened, as around a DOS command.
  auto again = Open(Fd(sp.door));
  ASSERT_TRUE(again);
  Peer caller(sp.TakeCaller());
  again->Send("back");
  again->Drain();
  EXPECT_EQ(caller.Read(4), "back");
  again->Close();
}

// ---------------------------------------------------------------------------
// Telnet over loopback TCP.

const std::string kOpening("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);

TEST_P(BothDrivers, TelnetNegotiatesAndStripsCommandsFromKeys) {
  TcpPair tcp;
  ASSERT_GE(tcp.door, 0);
  auto line = Open(Telnet(tcp.door));
  ASSERT_TRUE(line);
  Peer caller(tcp.TakeCaller());
  EXPECT_EQ(caller.Read(kOpening.size()), kOpening);

  // The client's answers, then keys with commands in between, Enter as
  // CR NUL, a subnegotiation, an option the door does not know.
  caller.Write(
      std::string("\xFF\xFD\x01\xFF\xFD\x03"
                  "a\xFF\xF1"
                  "b\r\0",
                  12));
  caller.Write(
      std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"
                  "c\xFF\xFB\x18"
                  "d\r\n",
                  16));
  std::string keys;
  EXPECT_TRUE(Eventually([&] {
    while (line->ByteWaiting()) keys.push_back(static_cast<char>(line->ReadByte()));
    return keys.size() >= 6;
  }));
  EXPECT_EQ(keys, "ab\rcd\r");
  // WILL TTYPE refused.
  EXPECT_EQ(caller.Read(3), "\xFF\xFE\x18");
  line->Close();
}

TEST_P(BothDrivers, TelnetPassesFFBothWaysAndTheProbeReplyUntouched) {
  TcpPair tcp;
  ASSERT_GE(tcp.door, 0);
  auto line = Open(Telnet(tcp.door));
  ASSERT_TRUE(line);
  Peer caller(tcp.TakeCaller());
  ASSERT_EQ(caller.Read(kOpening.size()), kOpening);

  line->Send("\x1b[6n");
  line->Send(
      "\xFF\xFE"
      "x");
  line->Drain();
  EXPECT_EQ(caller.Read(8),
            "\x1b[6n\xFF\xFF\xFE"
            "x");

  // The cursor position report with a NOP and a negotiation inside it,
  // then 0xFF typed by the caller (sent doubled).
  caller.Write(
      "\x1b[\xFF\xF1"
      "25;\xFF\xFD\x03"
      "80R\xFF\xFF");
  std::string keys;
  EXPECT_TRUE(Eventually([&] {
    while (line->ByteWaiting()) keys.push_back(static_cast<char>(line->ReadByte()));
    return keys.size() >= 9;
  }));
  EXPECT_EQ(keys, "\x1b[25;80R\xFF");
  line->Close();
}

TEST_P(BothDrivers, TelnetCallerHangsUp) {
  TcpPair tcp;
  ASSERT_GE(tcp.door, 0);
  auto line = Open(Telnet(tcp.door));
  ASSERT_TRUE(line);
  close(tcp.TakeCaller());
  EXPECT_TRUE(Eventually([&] { return !line->Carrier(); }, 1000));
  line->Send("anyone?");  // must neither hang nor raise SIGPIPE
  line->Close();
}

// Key-to-echo latency over a pty and loopback telnet: the caller types a
// key, the main line waits on the wake-up descriptor as the clock does,
// reads it and echoes it.
double MedianEchoMicros(SerialLine& line, Peer& caller) {
  std::vector<double> us;
  for (int i = 0; i < 50; ++i) {
    const char key = static_cast<char>('a' + i % 26);
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    caller.Write(std::string(1, key));
    while (!line.ByteWaiting()) {
      pollfd p{line.WakeFd(), POLLIN, 0};
      poll(&p, 1, 1000);
    }
    char k = static_cast<char>(line.ReadByte());
    line.Send(std::string(1, k));
    std::string echo = caller.Read(1);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (echo.size() != 1 || echo[0] != key) return -1;
    us.push_back((b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) / 1e3);
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

TEST_P(BothDrivers, KeyToEchoLatency) {
  {
    PtyPair pty;
    auto line = Open(pty.slave_path);
    ASSERT_TRUE(line);
    Peer caller(dup(pty.master));
    double us = MedianEchoMicros(*line, caller);
    RecordProperty("pty_echo_us", std::to_string(us));
    printf("[ figures  ] %s pty key-to-echo median %.0f us\n", GetParam() ? "FOSSIL" : "own driver",
           us);
    EXPECT_GT(us, 0);
    EXPECT_LT(us, 5000);
    line->Close();
  }
  {
    TcpPair tcp;
    auto line = Open(Telnet(tcp.door));
    ASSERT_TRUE(line);
    Peer caller(tcp.TakeCaller());
    caller.Read(kOpening.size());
    double us = MedianEchoMicros(*line, caller);
    printf("[ figures  ] %s telnet key-to-echo median %.0f us\n",
           GetParam() ? "FOSSIL" : "own driver", us);
    EXPECT_GT(us, 0);
    EXPECT_LT(us, 5000);
    line->Close();
  }
}

TEST_P(BothDrivers, FullSpeedOutputCostsLittleCpu) {
  TcpPair tcp;
  ASSERT_GE(tcp.door, 0);
  auto line = Open(Telnet(tcp.door));
  ASSERT_TRUE(line);
  const std::string screen = Pattern(4000);
  const int screens = 250;  // 1 MB
  std::size_t got = 0;
  int caller = tcp.TakeCaller();
  std::thread reader([&] {
    Peer p(caller);
    got = p.Read(kOpening.size() + screen.size() * screens, 1000).size();
  });
  rusage a{}, b{};
  getrusage(RUSAGE_SELF, &a);
  double cpu0 = CpuMs();
  for (int i = 0; i < screens; ++i) line->Send(screen);
  line->Drain();
  reader.join();
  double cpu = CpuMs() - cpu0;  // both ends, the test's reader included
  getrusage(RUSAGE_SELF, &b);
  EXPECT_EQ(got, kOpening.size() + screen.size() * screens);
  printf("[ figures  ] %s 1 MB to a telnet caller: %.1f ms CPU (door and reader), %ld switches\n",
         GetParam() ? "FOSSIL" : "own driver", cpu,
         (b.ru_nvcsw - a.ru_nvcsw) + (b.ru_nivcsw - a.ru_nivcsw));
  EXPECT_LT(cpu, 500.0 * kCpuScale);
  line->Close();
}

TEST_P(BothDrivers, AnIdleLineDoesNotWakeAnyone) {
  SocketPair sp;
  auto line = Open(Fd(sp.door));
  ASSERT_TRUE(line);
  PauseMs(20);  // let the line settle
  rusage a{}, b{}, ta{}, tb{};
  getrusage(RUSAGE_SELF, &a);
  getrusage(RUSAGE_THREAD, &ta);
  double cpu0 = CpuMs();
  EXPECT_FALSE(WakeWithin(*line, 300));
  double cpu = CpuMs() - cpu0;
  getrusage(RUSAGE_SELF, &b);
  getrusage(RUSAGE_THREAD, &tb);
  long all = (b.ru_nvcsw - a.ru_nvcsw) + (b.ru_nivcsw - a.ru_nivcsw);
  long main_line = (tb.ru_nvcsw - ta.ru_nvcsw) + (tb.ru_nivcsw - ta.ru_nivcsw);
  printf("[ figures  ] %s idle 300 ms: %ld context switches (process), %.2f ms CPU\n",
         GetParam() ? "FOSSIL" : "own driver", all, cpu);
  // One wait of the main line; the line's own thread sleeps throughout.
  EXPECT_LE(main_line, 2);
  EXPECT_LT(cpu, 5.0 * kCpuScale);
  line->Close();
}

INSTANTIATE_TEST_SUITE_P(Drivers, BothDrivers, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Fossil" : "OwnDriver"; });

}  // namespace
