#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/key_decoder.h"
#include "platform/local_socket.h"
#include "platform/real_clock.h"
#include "sysop/watch_client.h"
#include "sysop/watch_protocol.h"
#include "sysop/watch_server.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "tests/fixtures/sysop_fixture.h"

namespace {

// Scan codes, the second byte of an extended key.
constexpr uint8_t kF5 = 0x3F, kF8 = 0x42;

// The count constructor is needed for the zero byte: a "\0" literal would convert to an empty
// string.
std::string Extended(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Every cell and the hardware cursor alike (window and cursor are the
// console's own business).
::testing::AssertionResult SameScreen(const ScreenModel& a, const ScreenModel& b) {
  // Compared first, because the loop below uses the row count of `a` for both screens.
  if (a.Rows() != b.Rows()) return ::testing::AssertionFailure() << "rows differ";
  for (int r = 1; r <= a.Rows(); ++r) {
    for (int c = 1; c <= ScreenModel::kColumns; ++c) {
      if (!(a.At(c, r) == b.At(c, r)))
        return ::testing::AssertionFailure() << "cell " << c << "," << r << "\n"
                                             << a.Dump() << b.Dump();
    }
  }
  if (a.HardwareX() != b.HardwareX() || a.HardwareY() != b.HardwareY())
    return ::testing::AssertionFailure() << "hardware cursor differs";
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// The protocol

TEST(WatchProtocol, ScreenFramesRebuildTheScreenAndThenCarryOnlyWhatChanged) {
  LocalConsole con;
  // Colours, a line end and a jump to row 10, column 5, so that the rebuilt copy has to match in
  // attributes and cursor as well as in text.
  con.Write("\x1b[2J\x1b[1;33;44mHello\x1b[0m there\r\n\x1b[10;5fX");
  ScreenModel copy;
  std::string frames = watch::ScreenFrames(nullptr, con.Screen());
  int count = 0;
  for (;;) {
    std::optional<watch::Message> m;
    // True without a message means that no whole frame is left, which ends the loop; false would
    // mean a broken frame.
    ASSERT_TRUE(watch::TakeMessage(frames, m));
    if (!m) break;
    ++count;
    EXPECT_TRUE(watch::ApplyScreenMessage(*m, copy));
  }
  EXPECT_EQ(count, 26);  // the header and every row
  EXPECT_TRUE(SameScreen(copy, con.Screen()));

  // A copy, since the next write changes the console's own screen.
  ScreenModel before = con.Screen();
  // Touches one row only. The cursor goes from column 6 of row 10 to column 2 of row 3, so one
  // header and one row are due.
  con.Write("\x1b[3;1fY");
  std::string delta = watch::ScreenFrames(&before, con.Screen());
  std::optional<watch::Message> m;
  ASSERT_TRUE(watch::TakeMessage(delta, m));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, watch::kHeader) << "the cursor moved";
  ASSERT_TRUE(watch::TakeMessage(delta, m));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, watch::kRow);
  // A row frame begins with its row number, counted from 1.
  EXPECT_EQ(static_cast<uint8_t>(m->payload[0]), 3);
  EXPECT_TRUE(delta.empty());
  // WatchServer::Send relies on the empty string to tell that a viewer is up to date.
  EXPECT_EQ(watch::ScreenFrames(&con.Screen(), con.Screen()), "");
}

// The viewer's last words go to the foot of its terminal, whatever its size,
// so the shell's prompt does not land in the middle of the node's picture.
TEST(WatchEnd, TheWordsGoBelowTheNodesScreen) {
  // With 0 rows the text must still name a valid position, so row 1 is expected.
  struct {
    int rows;
    bool node_gone;
    const char* text;
  } cases[] = {
      {25, false, "\x1b[25;1H\r\nStopped watching node 3.\r\n"},
      {40, true, "\x1b[40;1H\r\nThe call has ended on node 3.\r\n"},
      {0, false, "\x1b[1;1H\r\nStopped watching node 3.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WatchEndText(c.rows, c.node_gone, 3), c.text) << c.rows;

  // Seen on a screen whose cursor was near the top: the picture stays, the
  // words come on the last row.
  LocalConsole con;
  con.Write("\x1b[2J\x1b[1;1Htop row\x1b[3;10H");
  con.Write(WatchEndText(25, false, 3));
  // The first line end, given on row 25, scrolls the picture up and the words are written on row
  // 25. The line end after them scrolls once more, so they finish on row 24 with row 25 blank for
  // the prompt.
  EXPECT_EQ(con.Screen().RowText(24).substr(0, 24), "Stopped watching node 3.");
  EXPECT_EQ(con.Screen().RowText(25).find_first_not_of(' '), std::string::npos);
}

// An incomplete frame means "wait for more", whereas a broken one is an error on which
// WatchServer::Receive gives the viewer up.
TEST(WatchProtocol, PartialAndBrokenFrames) {
  std::string frame = watch::Frame(watch::kKeys, "ab");
  std::string part = frame.substr(0, 4);
  std::optional<watch::Message> m;
  // The partial bytes must stay in the string, as the rest of the frame is appended to them below.
  EXPECT_TRUE(watch::TakeMessage(part, m));
  EXPECT_FALSE(m) << "not all there yet";
  part += frame.substr(4);
  EXPECT_TRUE(watch::TakeMessage(part, m));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, "ab");

  // These three bytes are enough for a refusal; the reader must not wait for the rest of such a
  // frame.
  std::string huge("K\xff\xff", 3);
  EXPECT_FALSE(watch::TakeMessage(huge, m));

  ScreenModel screen;
  EXPECT_FALSE(watch::ApplyScreenMessage({watch::kRow, std::string(5, 'x')}, screen));
  // The row number and 160 bytes of cells. Row 26 is one past the end of a 25-row screen.
  std::string row(161, ' ');
  row[0] = 26;  // below the screen
  EXPECT_FALSE(watch::ApplyScreenMessage({watch::kRow, row}, screen));
}

// ---------------------------------------------------------------------------
// A node with viewers on a real socket

class WatchTest : public SysopTest {
 protected:
  // The uid goes on to the server, so a test can make the node treat this process as a stranger. A
  // failed ASSERT here leaves only this helper, not the test that called it.
  void StartWatched(uid_t own_uid = OwnUserId()) {
    SysopConsoleOptions o;
    o.watch_dir = dir.Path() + "/watch";
    o.own_uid = own_uid;
    Start(o);
    ASSERT_NE(sysop->Watch(), nullptr) << Row(25);
  }
  // Must agree with WatchSocketName for the fixture's node, which is number 3.
  std::string SocketPath() const { return dir.Path() + "/watch/node3.sock"; }
  // The connection succeeds before the node has accepted it; the node counts the viewer only from
  // its next poll on. EXPECT is used because ASSERT cannot return from a function with a result.
  std::unique_ptr<WatchClient> Viewer() {
    auto v = std::make_unique<WatchClient>();
    std::string error;
    EXPECT_TRUE(v->Connect(SocketPath(), error)) << error;
    return v;
  }
  // The node looks at its keyboard, as every wait and every output does.
  void NodePolls() { KeyWaiting(s); }

  fixture::TempDir dir{"sysop"};
};

TEST_F(WatchTest, TheSocketIsTheSysopsAlone) {
  StartWatched();
  // lstat rather than stat, so that a symbolic link would not pass for the socket.
  struct stat st {};
  ASSERT_EQ(lstat(SocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat((dir.Path() + "/watch").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "made for the sysop only";
  // Destroying the console takes its watch server and listener along, and with them the socket
  // file.
  sysop.reset();
  EXPECT_NE(lstat(SocketPath().c_str(), &st), 0) << "removed at the end";
}

TEST_F(WatchTest, AViewerSeesTheScreenAndItsF8HangsUp) {
  StartWatched();
  auto viewer = Viewer();
  DisplayPlain(s, "Hello caller");
  ASSERT_TRUE(viewer->Poll());
  EXPECT_TRUE(viewer->TakeScreenChanged());
  EXPECT_TRUE(SameScreen(viewer->Screen(), console.Screen()));
  EXPECT_NE(viewer->Screen().RowText(1).find("Hello caller"), std::string::npos);
  EXPECT_NE(viewer->Screen().RowText(24).find("JOHN DOE"), std::string::npos)
      << "the status rows too";
  EXPECT_NE(viewer->Screen().RowText(25).find("Watched 1"), std::string::npos)
      << viewer->Screen().RowText(25);

  viewer->SendKeys("a");
  EXPECT_EQ(GetKey(s), 'a');
  EXPECT_FALSE(s.in.last_key_remote) << "a viewer's key is a local key";

  viewer->SendKeys(Extended(kF8));
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_EQ(s.end.reason, CallEnd::kSysopHungUp);
  EXPECT_TRUE(s.Ending());
}

TEST_F(WatchTest, AnF8SentJustBeforeTheViewerLeftStillCounts) {
  StartWatched();
  auto viewer = Viewer();
  NodePolls();
  viewer->SendKeys(Extended(kF8));
  viewer.reset();
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_EQ(s.end.reason, CallEnd::kSysopHungUp);
}

TEST_F(WatchTest, SeveralViewersAndOneThatGoesAwayChangesNothing) {
  StartWatched();
  auto first = Viewer();
  auto second = Viewer();
  NodePolls();
  EXPECT_EQ(sysop->Watch()->Viewers(), 2);
  second.reset();
  DisplayPlain(s, "still here");
  NodePolls();
  EXPECT_EQ(sysop->Watch()->Viewers(), 1);
  // The caller's line carries the text alone, with no trace of viewers coming or going.
  EXPECT_EQ(line.Sent(), "still here");
  ASSERT_TRUE(first->Poll());
  EXPECT_TRUE(SameScreen(first->Screen(), console.Screen()));
  EXPECT_FALSE(s.Ending());
}

TEST_F(WatchTest, AViewerOfAnotherUserIsRefused) {
  StartWatched(OwnUserId() + 1);  // the node runs "as somebody else"
  auto viewer = Viewer();
  viewer->SendKeys(Extended(kF8));
  NodePolls();
  EXPECT_EQ(sysop->Watch()->Refused(), 1);
  EXPECT_EQ(sysop->Watch()->Viewers(), 0);
  EXPECT_FALSE(viewer->Poll()) << "the connection is closed at once";
  EXPECT_EQ(GetKeyWithin(s, 100), kKeyNothing);
  EXPECT_NE(s.end.reason, CallEnd::kSysopHungUp) << "nobody else can type";
  EXPECT_FALSE(ViewerAllowed(static_cast<uid_t>(-1), static_cast<uid_t>(-1)));
}

// The check works in both directions: the last argument of Connect is the user the viewer expects
// the node to run as.
TEST_F(WatchTest, AViewerRefusesANodeOfAnotherUser) {
  StartWatched();
  WatchClient viewer;
  std::string error;
  EXPECT_FALSE(viewer.Connect(SocketPath(), error, OwnUserId() + 1));
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST_F(WatchTest, AViewersF5RunsTheShellAtTheViewer) {
  StartWatched();
  auto viewer = Viewer();
  NodePolls();
  ASSERT_TRUE(viewer->Poll());
  int asked = 0;
  // The node waits inside GetKey until the shell has ended, so the viewer has to answer from
  // within those waits on the same thread.
  clock.on_wait = [&] {
    if (!viewer->Poll()) return;
    if (viewer->TakeShellRequest()) {
      ++asked;
      viewer->ShellDone();
    }
  };
  viewer->SendKeys(Extended(kF5));
  // This single call covers the whole shell: F5 is read, the viewer is asked, its ShellDone
  // arrives and the wait ends.
  EXPECT_EQ(GetKey(s), kKeyNothing);
  // The hook refers to locals of this test and must not outlive them in the fixture's clock.
  clock.on_wait = nullptr;
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(shells.empty()) << "not on the node's terminal";
  EXPECT_NE(line.Sent().find("please wait"), std::string::npos);
  EXPECT_NE(line.Sent().find("Thank you for waiting"), std::string::npos);
  // The end of the shell made the server forget what the viewer shows, so the full screen is sent
  // again.
  NodePolls();
  ASSERT_TRUE(viewer->Poll());
  EXPECT_TRUE(SameScreen(viewer->Screen(), console.Screen()));
}

TEST_F(WatchTest, ACarrierLostDuringAViewersShellEndsTheCallAfterIt) {
  StartWatched();
  auto viewer = Viewer();
  NodePolls();
  clock.on_wait = [&] {
    if (viewer->Poll() && viewer->TakeShellRequest()) {
      line.DropCarrierNow();
      viewer->ShellDone();
    }
  };
  viewer->SendKeys(Extended(kF5));
  EXPECT_EQ(GetKey(s), kKeyNothing);
  clock.on_wait = nullptr;
  EXPECT_TRUE(s.Ending());
  EXPECT_EQ(line.Sent().find("Thank you for waiting"), std::string::npos);
}

TEST_F(WatchTest, AViewersAltIOpensAKeyFileInARemoteCall) {
  std::ofstream(dir.File("keys.txt")) << "P";
  StartWatched();
  auto viewer = Viewer();
  NodePolls();
  viewer->SendKeys(std::string(1, '\0') + static_cast<char>(KeyDecoder::AltScanCode('i')) +
                   dir.File("keys.txt") + "\r");
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_TRUE(sysop->KeyFileOpen());
  EXPECT_EQ(GetKey(s), 'P');
}

// Dropping the viewer makes ShellRunning false, as it no longer finds the id, and that lets the
// node go on.
TEST_F(WatchTest, AViewerThatLeavesDuringItsShellEndsTheWait) {
  StartWatched();
  auto viewer = Viewer();
  NodePolls();
  clock.on_wait = [&] {
    // Later waits may run the hook again after the reset, hence the test of the pointer first.
    if (viewer && viewer->Poll() && viewer->TakeShellRequest()) viewer.reset();
  };
  viewer->SendKeys(Extended(kF5));
  EXPECT_EQ(GetKey(s), kKeyNothing);
  clock.on_wait = nullptr;
  // Shows that the shell request really reached the viewer, since nothing else resets it.
  EXPECT_FALSE(viewer);
  EXPECT_FALSE(s.Ending());
}

TEST_F(WatchTest, ARefusedSocketIsShownAndLogged) {
  // A directory others may write into (group or world), one that is a
  // file, one that cannot be made.
  struct Case {
    const char* what;
    mode_t mode;  // 0: not a directory
    std::string sub;
    const char* why;
  };
  const Case cases[] = {
      {"group-writable", 0770, "open", "may be written by other users"},
      {"world-writable", 0777, "open", "may be written by other users"},
      {"a file", 0, "file", "is not a directory"},
      {"beneath a file", 0, "file/below", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Path() + "/" + c.sub;
    if (c.mode != 0) {
      // The second case finds "open" already there, so the result is not checked. chmod then sets
      // the exact mode, which mkdir would cut down by the umask.
      mkdir(path.c_str(), 0700);
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    } else {
      // Both cases without a mode need this plain file: one names it as the directory, the other a
      // path beneath it.
      std::ofstream(dir.Path() + "/file") << "x";
    }
    SysopConsoleOptions o;
    o.watch_dir = path;
    // The hooks live on from case to case, and exactly one log line is expected for each.
    hooks.caller_log.clear();
    Start(o);
    EXPECT_EQ(sysop->Watch(), nullptr);
    EXPECT_NE(Row(25).find("No watch socket: " + path), std::string::npos) << Row(25);
    EXPECT_NE(Row(25).find(c.why), std::string::npos) << Row(25);
    ASSERT_EQ(hooks.caller_log.size(), 1u);
    // A result of 0 from rfind at position 0 means that the line starts with this text.
    EXPECT_EQ(hooks.caller_log[0].rfind("      No watch socket: dir", 0), 0u)
        << hooks.caller_log[0];
    EXPECT_NE(hooks.caller_log[0].find(c.why), std::string::npos) << hooks.caller_log[0];
    EXPECT_LE(hooks.caller_log[0].size(), 62u);
  }
}

// The waits of the real clock wake for a viewer that knocks or types, and
// stop looking at one that has gone.
TEST(WatchServerOnTheRealClock, ItsDescriptorsAreWatchedWhileTheyMatter) {
  fixture::TempDir dir{"sysop"};
  RealClock clock;
  ScreenModel screen;
  auto watched = [&clock](int fd) {
    const auto& fds = clock.Watched();
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
  };
  {
    // The inner scope ends the server before the clock, so that the last check sees what its
    // destructor leaves watched.
    WatchServer server(clock);
    std::string error;
    ASSERT_TRUE(server.Open(dir.Path(), 1, error)) << error;
    ASSERT_EQ(clock.Watched().size(), 1u);
    WatchClient viewer;
    ASSERT_TRUE(viewer.Connect(dir.File("node1.sock"), error)) << error;
    server.Poll(screen);
    ASSERT_EQ(server.Viewers(), 1);
    EXPECT_EQ(clock.Watched().size(), 2u);
    // The entry added last is the node's end of the new connection, not the viewer's own
    // descriptor.
    int viewer_fd = clock.Watched().back();
    // Assigning a fresh client closes the old connection; the node finds out in its next poll.
    viewer = WatchClient();
    server.Poll(screen);
    EXPECT_EQ(server.Viewers(), 0);
    EXPECT_FALSE(watched(viewer_fd));
    EXPECT_EQ(clock.Watched().size(), 1u);
  }
  // The destructor must take the listener off the clock as well, or waits would go on looking at a
  // closed descriptor.
  EXPECT_TRUE(clock.Watched().empty());
}

TEST(LocalListener, ALeftOverSocketIsReplacedAndAnythingElseIsLeftAlone) {
  fixture::TempDir dir{"sysop"};
  std::string error;
  {
    auto first = LocalListener::Open(dir.Path(), "node1.sock", error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(LocalListener::Open(dir.Path(), "node1.sock", error)) << "still answering";
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
  }
  // A socket file whose process is gone (no listener behind it).
  {
    auto gone = LocalListener::Open(dir.Path(), "node2.sock", error);
    ASSERT_TRUE(gone);
    // Leave the file behind as a crashed node would.
    ASSERT_EQ(link(gone->Path().c_str(), dir.File("keep").c_str()), 0);
  }
  ASSERT_EQ(rename(dir.File("keep").c_str(), dir.File("node2.sock").c_str()), 0);
  EXPECT_TRUE(LocalListener::Open(dir.Path(), "node2.sock", error)) << error;

  std::ofstream(dir.File("node4.sock")) << "data";
  // An ordinary file of that name must make Open fail and keep its contents.
  EXPECT_FALSE(LocalListener::Open(dir.Path(), "node4.sock", error));
  std::ifstream in(dir.File("node4.sock"));
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "data");
}

}  // namespace
