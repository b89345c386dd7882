/*
 * Runs FossilLine over a real socket pair or pty while the test plays the caller at the far end. A
 * fixture helper builds the line, the test writes or hangs up through caller_, then checks what
 * the line reads, what the caller receives or how long a call took. On a pty the kernel acts on
 * XON and XOFF; on a socket TakeInput does, so those bytes take effect only once some call pumps
 * the input.
 */
#include "serial/fossil_line.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <thread>

#include "serial/line_test_util.h"

namespace {

using namespace linetest;

class FossilLineTest : public ::testing::Test {
 protected:
  void SetUp() override { IgnoreSigpipe(); }

  std::unique_ptr<FossilLine> OnSocket(LineOptions o = {}) {
    std::string error;
    auto dev = LineDevice::Adopt(sp_.door, sp_.door, false, error);
    EXPECT_NE(dev, nullptr) << error;
    caller_ = Peer(sp_.TakeCaller());
    // Replaces any callback passed in; with false here, Carrier goes on to ask the device itself.
    o.hangup_signalled = [] { return false; };
    return std::make_unique<FossilLine>(std::move(dev), std::move(o));
  }

  std::unique_ptr<FossilLine> OnPty() {
    std::string error;
    auto dev = LineDevice::OpenPath(pty_.slave_path, error);
    EXPECT_NE(dev, nullptr) << error;
    caller_ = Peer(dup(pty_.master));
    LineOptions o;
    o.hangup_signalled = [] { return false; };
    return std::make_unique<FossilLine>(std::move(dev), std::move(o));
  }

  // Takes only what has arrived, without waiting: ReadByte alone would block on an empty queue
  // while the carrier is up.
  std::string ReadKeys(SerialLine& line) {
    std::string keys;
    while (line.ByteWaiting()) keys.push_back(static_cast<char>(line.ReadByte()));
    return keys;
  }

  // Terminal settings belong to the pty, not to a descriptor, so pty_.slave shows what the line
  // set through its own.
  tcflag_t IFlags() {
    termios t{};
    tcgetattr(pty_.slave, &t);
    return t.c_iflag;
  }

  SocketPair sp_;
  PtyPair pty_;
  Peer caller_;
};

TEST_F(FossilLineTest, PausingSetsKernelXonXoffOnlyOnChange) {
  auto line = OnPty();
  EXPECT_EQ(IFlags() & (IXON | IXOFF), 0u);
  line->SetPausing(true);
  EXPECT_EQ(IFlags() & (IXON | IXOFF), tcflag_t(IXON | IXOFF));

  // Someone else clears it: a second "on" is no change, so no call is made.
  termios t{};
  tcgetattr(pty_.slave, &t);
  t.c_iflag &= ~(IXON | IXOFF);
  tcsetattr(pty_.slave, TCSANOW, &t);
  // pausing_ is already 1, so SetPausing returns before it reaches the device and the cleared
  // flags stay cleared.
  line->SetPausing(true);
  EXPECT_EQ(IFlags() & (IXON | IXOFF), 0u);

  line->SetPausing(false);
  line->SetPausing(true);
  EXPECT_EQ(IFlags() & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
  line->SetPausing(false);
  EXPECT_EQ(IFlags() & (IXON | IXOFF), 0u);
  line->Close();
}

TEST_F(FossilLineTest, KernelXoffHoldsSendUntilXon) {
  auto line = OnPty();
  line->Send("");  // pausing on
  caller_.Write("\x13");
  PauseMs(20);  // the line discipline takes the XOFF
  std::thread xon([&] {
    PauseMs(60);
    caller_.Write("\x11");
  });
  int64_t t0 = LineMonotonicMs();
  line->Send("abc");
  int64_t took = LineMonotonicMs() - t0;
  xon.join();
  // The other thread's 60 ms may begin before t0 is read, so the bound is lower.
  EXPECT_GE(took, 45);
  EXPECT_LT(took, 1000);
  EXPECT_EQ(caller_.Read(3), "abc");
  EXPECT_EQ(ReadKeys(*line), "");  // flow control, not keys
  line->Close();
}

TEST_F(FossilLineTest, ReleasePauseRestartsKernelOutput) {
  auto line = OnPty();
  line->Send("");
  caller_.Write("\x13");
  PauseMs(20);
  line->ReleasePause();
  int64_t t0 = LineMonotonicMs();
  line->Send("abc");
  EXPECT_LT(LineMonotonicMs() - t0, 100);
  EXPECT_EQ(caller_.Read(3), "abc");
  line->Close();
}

TEST_F(FossilLineTest, SocketXoffHoldsSendUntilXon) {
  auto line = OnSocket();
  line->Send("");  // pausing on
  caller_.Write("\x13");
  PauseMs(10);
  // Must come before Send, which tries Flush before it reads input: with the XOFF still in the
  // socket, "abc" would leave at once.
  EXPECT_FALSE(line->ByteWaiting());  // takes the XOFF in; it is no key
  std::thread xon([&] {
    PauseMs(60);
    caller_.Write("\x11");
  });
  int64_t t0 = LineMonotonicMs();
  line->Send("abc");
  int64_t took = LineMonotonicMs() - t0;
  xon.join();
  EXPECT_GE(took, 45);
  EXPECT_LT(took, 1000);
  EXPECT_EQ(caller_.Read(3), "abc");
  EXPECT_EQ(ReadKeys(*line), "");
  line->Close();
}

TEST_F(FossilLineTest, WithPausingOffXoffIsAKey) {
  auto line = OnSocket();
  line->SetPausing(false);
  caller_.Write("\x13\x11");
  std::string keys;
  ASSERT_TRUE(Eventually([&] {
    keys += ReadKeys(*line);
    return keys.size() >= 2;
  }));
  EXPECT_EQ(keys, "\x13\x11");
  line->Close();
}

TEST_F(FossilLineTest, PassesWhatOnlyTheOwnDriverFilters) {
  // Ctrl-K, E3h and bit 7 reach the input as they are: the FOSSIL leaves
  // them to the door's input code.
  LineOptions o;
  o.seven_bit = true;
  auto line = OnSocket(o);
  caller_.Write("\x0B\xE3\xC1");
  std::string keys;
  ASSERT_TRUE(Eventually([&] {
    keys += ReadKeys(*line);
    return keys.size() >= 3;
  }));
  // E3h is also what ReadByte returns on a lost carrier, so only ByteWaiting tells the two apart.
  // C1h would be 41h with bit 7 stripped.
  EXPECT_EQ(keys, "\x0B\xE3\xC1");
  EXPECT_FALSE(line->TakeAbortRequest());
  line->Close();
}

TEST_F(FossilLineTest, AbortOutputEmptiesTheInputQueue) {
  auto line = OnSocket();
  caller_.Write("typed ahead");
  // Makes sure input_ holds something for AbortOutput to clear.
  ASSERT_TRUE(Eventually([&] { return line->ByteWaiting(); }));
  line->AbortOutput();
  EXPECT_FALSE(line->ByteWaiting());
  line->Close();
}

TEST_F(FossilLineTest, WakeFdIsTheInputAndGoesQuietAfterAHangUp) {
  auto line = OnSocket();
  EXPECT_FALSE(WakeWithin(*line, 10));
  caller_.Write("x");
  EXPECT_TRUE(WakeWithin(*line, 500));
  EXPECT_EQ(ReadKeys(*line), "x");
  EXPECT_FALSE(WakeWithin(*line, 10));
  caller_.Close();
  EXPECT_TRUE(WakeWithin(*line, 500));
  // Carrier pumps, finds the hang-up and has NoticeGone put quiet_fd_ under the same descriptor
  // number, so the next wait times out.
  EXPECT_FALSE(line->Carrier());
  EXPECT_FALSE(WakeWithin(*line, 20));
  line->Close();
}

}  // namespace
