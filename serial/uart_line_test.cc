#include "serial/uart_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "serial/line_test_util.h"

namespace {

using namespace linetest;

class UartLineTest : public ::testing::Test {
 protected:
  void SetUp() override { IgnoreSigpipe(); }

  std::unique_ptr<UartLine> OnSocket(LineOptions o = {}) {
    std::string error;
    auto dev = LineDevice::Adopt(sp_.door, sp_.door, false, error);
    EXPECT_NE(dev, nullptr) << error;
    caller_ = Peer(sp_.TakeCaller());
    // Replaces whatever the test passed in, so that Carrier is decided by the device and not by a
    // hang-up signal.
    o.hangup_signalled = [] { return false; };
    auto line = std::make_unique<UartLine>(std::move(dev), std::move(o));
    // The I/O thread is already running here, but only main-line calls use the observer.
    line->SetObserver(&observer_);
    return line;
  }

  std::unique_ptr<UartLine> OnPty(LineOptions o = {}) {
    std::string error;
    auto dev = LineDevice::OpenPath(pty_.slave_path, error);
    EXPECT_NE(dev, nullptr) << error;
    caller_ = Peer(dup(pty_.master));
    o.hangup_signalled = [] { return false; };
    auto line = std::make_unique<UartLine>(std::move(dev), std::move(o));
    line->SetObserver(&observer_);
    return line;
  }

  // Takes what is there now and returns an empty string if nothing is. ReadByte is called only
  // after ByteWaiting has found a byte, so it does not wait for a key.
  std::string ReadKeys(UartLine& line) {
    std::string keys;
    while (line.ByteWaiting()) keys.push_back(static_cast<char>(line.ReadByte()));
    return keys;
  }

  SocketPair sp_;
  PtyPair pty_;
  Peer caller_;
  RecordingObserver observer_;
};

TEST_F(UartLineTest, XoffPausesOutputAndAnyByteResumesAndIsDropped) {
  auto line = OnSocket();
  // A new line starts with FEh as its pause byte; without this call the 13h would be queued as a
  // key.
  line->SetPausing(true);
  caller_.Write("\x13");
  ASSERT_TRUE(Eventually([&] { return line->Paused(); }));
  line->Send("abc");
  EXPECT_EQ(caller_.ReadFor(40), "");
  EXPECT_EQ(line->OutputQueued(), 3u);

  // The three held bytes keep the thread polling for input, so it reads this byte itself, resumes
  // and then moves the output.
  caller_.Write("q");
  EXPECT_EQ(caller_.Read(3), "abc");
  EXPECT_FALSE(line->Paused());
  EXPECT_EQ(ReadKeys(*line), "");  // the byte that resumed is not a key
  line->Close();
}

TEST_F(UartLineTest, WithPausingOffXoffIsAKey) {
  auto line = OnSocket();
  line->SetPausing(false);
  caller_.Write(
      "\x13"
      "a");
  std::string keys;
  ASSERT_TRUE(Eventually([&] {
    // Keys are gathered over several polls because the two bytes may come in separate reads.
    // Sending anything here would spoil the test, since Send turns pausing on.
    keys += ReadKeys(*line);
    return keys.size() >= 2;
  }));
  EXPECT_EQ(keys,
            "\x13"
            "a");
  EXPECT_FALSE(line->Paused());
  line->Close();
}

TEST_F(UartLineTest, ReleasePauseResumesOutput) {
  auto line = OnSocket();
  line->SetPausing(true);
  caller_.Write("\x13");
  ASSERT_TRUE(Eventually([&] { return line->Paused(); }));
  line->Send("held");
  EXPECT_EQ(caller_.ReadFor(30), "");
  line->ReleasePause();
  EXPECT_EQ(caller_.Read(4), "held");
  line->Close();
}

TEST_F(UartLineTest, CtrlKEmptiesBothQueuesAndAsksForTheAbortOnce) {
  // Declared before the line, so that it outlives the I/O thread, which keeps calling the callback
  // that refers to it.
  std::atomic<bool> cts{false};
  LineOptions o;
  o.cts = [&] { return cts.load(); };
  auto line = OnSocket(o);
  // 1000 bytes stay below the 2700 mark, so Send returns at once although none of them can leave.
  line->Send(std::string(1000, 'x'));  // held back by CTS
  EXPECT_EQ(line->OutputQueued(), 1000u);
  caller_.Write("ab");
  ASSERT_TRUE(Eventually([&] { return line->ByteWaiting(); }));
  EXPECT_FALSE(line->TakeAbortRequest());

  caller_.Write("\x0B");
  ASSERT_TRUE(WakeWithin(*line, 1000));  // the main line hears of it at once
  ASSERT_TRUE(Eventually([&] { return line->OutputQueued() == 0; }));
  EXPECT_FALSE(line->ByteWaiting());
  EXPECT_TRUE(line->TakeAbortRequest());
  EXPECT_FALSE(line->TakeAbortRequest());
  cts = true;
  line->Close();
}

// With nothing queued the main line reads the caller's bytes itself: a
// key wakes its wait directly, a Ctrl-K still raises the abort and ends
// the next wait at once, and bytes that came while pausing was off are
// keys even when pausing is turned on before they are read.
TEST_F(UartLineTest, IdleLineIsReadByTheMainLineByTheSameRules) {
  auto line = OnSocket();
  line->SetPausing(false);
  caller_.Write("k");
  ASSERT_TRUE(WakeWithin(*line, 1000));
  EXPECT_EQ(ReadKeys(*line), "k");

  caller_.Write("a\x0B");
  ASSERT_TRUE(WakeWithin(*line, 1000));
  EXPECT_FALSE(line->ByteWaiting());  // the Ctrl-K emptied the queue
  ASSERT_TRUE(WakeWithin(*line, 0));  // and the next wait ends at once
  EXPECT_TRUE(line->TakeAbortRequest());

  caller_.Write(
      "\x13"
      "b");
  ASSERT_TRUE(WakeWithin(*line, 1000));
  line->Send("out");  // pausing on: the XOFF that came before is a key
  EXPECT_EQ(caller_.Read(3), "out");
  EXPECT_FALSE(line->Paused());
  EXPECT_EQ(ReadKeys(*line),
            "\x13"
            "b");

  // Found empty, the line is not read again at once; a byte that came in
  // meanwhile is taken once the program has written to the line (a Ctrl-K
  // between two lines of output), or a moment later.
  EXPECT_FALSE(line->ByteWaiting());
  caller_.Write("\x0B");  // on a socket pair: there at once
  line->Send("more");
  EXPECT_EQ(caller_.Read(4), "more");
  EXPECT_FALSE(line->ByteWaiting());
  EXPECT_TRUE(line->TakeAbortRequest());
  EXPECT_FALSE(line->ByteWaiting());
  caller_.Write("c");
  ASSERT_TRUE(Eventually([&] { return line->ByteWaiting(); }));
  EXPECT_EQ(line->ReadByte(), 'c');
  line->Close();
}

TEST_F(UartLineTest, LocalAbortEmptiesTheQueuesWithoutARequest) {
  std::atomic<bool> cts{false};
  LineOptions o;
  o.cts = [&] { return cts.load(); };
  auto line = OnSocket(o);
  line->Send(std::string(100, 'x'));
  caller_.Write("k");
  ASSERT_TRUE(Eventually([&] { return line->ByteWaiting(); }));
  // Clears the same two queues as a Ctrl-K but leaves the abort flag alone, as the caller asked
  // for nothing.
  line->AbortOutput();
  EXPECT_EQ(line->OutputQueued(), 0u);
  EXPECT_FALSE(line->ByteWaiting());
  EXPECT_FALSE(line->TakeAbortRequest());
  cts = true;
  line->Close();
}

TEST_F(UartLineTest, DropsE3hAndBytesMeetingAFullQueue) {
  auto line = OnSocket();
  std::string typed = "\xE3";
  for (int i = 0; i < 3100; ++i) typed.push_back(static_cast<char>('A' + i % 26));
  caller_.Write(typed);
  // With no output queued the thread leaves these bytes unread, so the first ByteWaiting meets the
  // whole burst. Of the 3101 bytes the E3h is dropped without taking a place, the next 3000 fill
  // the queue and the last 100 are lost.
  PauseMs(60);
  std::string keys = ReadKeys(*line);
  EXPECT_EQ(keys.size(), UartLine::kQueueSize);
  EXPECT_EQ(keys, typed.substr(1, UartLine::kQueueSize));
  line->Close();
}

struct SevenBitCase {
  bool seven_bit;
  std::string typed;
  std::string keys;
};

class UartSevenBit : public UartLineTest, public ::testing::WithParamInterface<SevenBitCase> {};

TEST_P(UartSevenBit, ClearsBit7OnlyUnderTheFlag) {
  LineOptions o;
  o.seven_bit = GetParam().seven_bit;
  auto line = OnSocket(o);
  caller_.Write(GetParam().typed);
  std::string keys;
  ASSERT_TRUE(Eventually([&] {
    keys += ReadKeys(*line);
    return keys.size() >= GetParam().keys.size();
  }));
  EXPECT_EQ(keys, GetParam().keys);
  line->Close();
}

// C1h & 7Fh is 41h, 'A', and E1h & 7Fh is 61h, 'a'; 'z' has bit 7 clear already. The mask is
// applied in ReadByte, after the receive rules have seen all eight bits.
INSTANTIATE_TEST_SUITE_P(Cases, UartSevenBit,
                         ::testing::Values(SevenBitCase{true, "\xC1\xE1z", "Aaz"},
                                           SevenBitCase{false, "\xC1\xE1z", "\xC1\xE1z"}),
                         [](const auto& p) { return p.param.seven_bit ? "SevenBit" : "EightBit"; });

TEST_F(UartLineTest, CtsLockUpShowsFlowThenLocksUpAndIgnoresCts) {
  LineOptions o;
  o.cts = [] { return false; };
  o.cts_lockup_ms = 60;
  // A pty, because the lock-up lowers DTR, which would shut a socket down before "hello" could be
  // read.
  auto line = OnPty(o);
  line->Send("hello");
  int64_t t0 = LineMonotonicMs();
  line->Drain();
  int64_t took = LineMonotonicMs() - t0;
  // No wipe stands between the two notices: a lock-up drops the [FLOW] state without erasing it.
  EXPECT_EQ(observer_.notices,
            "[FLOW]\b\b\b\b\b\b"
            "\r\n[CTS LOCKUP!]\a\a\a\a\a");
  EXPECT_EQ(observer_.lockups, 1);
  EXPECT_TRUE(line->CtsIgnored());
  EXPECT_GE(took, 55);
  EXPECT_LT(took, 1000);
  // From then on output moves whatever CTS says.
  EXPECT_EQ(caller_.Read(5), "hello");
  // A CTS lock-up only makes the line ignore CTS; unlike an output lock-up it does not stop Send
  // from taking more.
  line->Send("more");
  line->Drain();
  EXPECT_EQ(caller_.Read(4), "more");
  EXPECT_EQ(observer_.lockups, 1);
  line->Close();
}

TEST_F(UartLineTest, CtsLockUpLowersDtr) {
  LineOptions o;
  o.cts = [] { return false; };
  o.cts_lockup_ms = 40;
  auto line = OnSocket(o);
  line->Send("stuck");
  line->Drain();
  EXPECT_EQ(observer_.lockups, 1);
  // A socket's DTR: the connection is shut down.
  EXPECT_TRUE(caller_.SeesEof());
  EXPECT_FALSE(line->Carrier());
  line->Close();
}

TEST_F(UartLineTest, FlowNoticeIsWipedWhenCtsReturns) {
  std::atomic<int64_t> cts_up_at{LineMonotonicMs() + 50};
  LineOptions o;
  o.cts = [&] { return LineMonotonicMs() >= cts_up_at.load(); };
  o.cts_lockup_ms = 5000;
  auto line = OnSocket(o);
  line->Send("wait for it");
  line->Drain();
  // One wipe is expected whichever way the drain ends: inside the loop when CTS is seen up again,
  // or after it when the output has already gone.
  EXPECT_EQ(observer_.notices, "[FLOW]\b\b\b\b\b\b      \b\b\b\b\b\b");
  EXPECT_EQ(observer_.lockups, 0);
  EXPECT_EQ(caller_.Read(11), "wait for it");
  line->Close();
}

TEST_F(UartLineTest, IgnoreCtsFromTheStart) {
  LineOptions o;
  o.cts = [] { return false; };
  o.ignore_cts = true;
  auto line = OnSocket(o);
  line->Send("free");
  line->Drain();
  EXPECT_EQ(caller_.Read(4), "free");
  EXPECT_EQ(observer_.notices, "");
  line->Close();
}

TEST_F(UartLineTest, SendWaitsForRoomAndKeepsOrder) {
  std::atomic<int64_t> cts_up_at{LineMonotonicMs() + 60};
  LineOptions o;
  o.cts = [&] { return LineMonotonicMs() >= cts_up_at.load(); };
  auto line = OnSocket(o);
  std::string text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  std::string got;
  // Reads on a thread of its own because Send blocks this one; `got` may be looked at only after
  // the join.
  std::thread reader([&] { got = caller_.Read(text.size(), 1000); });
  int64_t t0 = LineMonotonicMs();
  // Send adds strings of 255 bytes while at most 2700 wait: ten make 2550, so an eleventh goes in
  // and 2805 are queued. The other 2195 must wait until CTS rises and the queue is down to 2400.
  line->Send(text);  // more than the queue holds while CTS is down
  EXPECT_GE(LineMonotonicMs() - t0, 50);
  line->Drain();
  reader.join();
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  line->Close();
}

}  // namespace
