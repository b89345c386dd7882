// The web front's calls served in the pool's own loop, driven here as the
// pool drives them (poll, then Handle) with a stand-in door (a shell
// script): the prompt on the tab's socket, the door on that socket with
// what followed the Enter, its end carried back and the line closed; the
// ways a call ends before any door; and a call forked off the pool holding
// none of these calls' sockets or node locks.
#include "bridge/pool_calls.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "bridge/bridge.h"
#include "bridge/game_dir.h"
#include "bridge/listener.h"
#include "bridge/node_dir.h"
#include "tests/fixtures/support.h"

namespace {

class PoolCallsTest : public ::testing::Test {
 public:
  PoolCallsTest() {
    fixture::WriteFileBytes(game.File("ZORB10.CNF"), std::string("FOSSIL\r\nPOOL BOARD\r\nX\r\n"));
    fixture::WriteFileBytes(game.File("QUESTION.DAT"), std::string(100, 'q'));
    options.game_dir = game.Path();
    options.state_dir = state.File("nodes");
    options.door = game.File("door.sh");
    mkdir(options.state_dir.c_str(), 0700);
  }
  void Door(const std::string& body) {
    fixture::WriteFileBytes(options.door, "#!/bin/sh\n" + body + "\n");
    chmod(options.door.c_str(), 0755);
  }
  // A tab's socket handed to the pool as `node`; our end.
  int Hand(int node) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    pool.Take(pair[1], node);
    return pair[0];
  }
  // One turn of the pool's loop, waiting up to `ms`.
  void Turn(int ms) {
    std::vector<pollfd> fds;
    pool.AddPolls(fds);
    int wait = pool.WaitMs();
    poll(fds.data(), fds.size(), wait >= 0 && wait < ms ? wait : ms);
    pool.Handle(fds, 0, ended);
  }
  // Turns until `done` or 10 s (real time) have passed.
  bool TurnUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) Turn(10);
    return done();
  }
  // What the caller's end has received so far (up to `ms` of silence), and
  // whether the line has closed.
  static std::string Received(int fd, bool& closed, int ms = 200) {
    std::string got;
    closed = false;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return got;
      char buf[512];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        closed = true;
        return got;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

  fixture::TempDir game{"game"};
  fixture::TempDir state{"state"};
  BridgeOptions options;
  VirtualClock clock;
  std::vector<std::string> said;
  PoolCalls pool{options, clock, [this](int node, const std::string& line) {
                   said.push_back(std::to_string(node) + ": " + line);
                 }};
  std::vector<LoopCalls::Ended> ended;
};

TEST_F(PoolCallsTest, AWebCallFromItsNameToItsEnd) {
  // The door takes three keys from its line, answers on it and ends.
  Door(
      "echo \"$COMDEV|$DRIVE_N|$1\" > seen\n"
      "cp \"$DRIVE_N/PCBOARD.SYS\" .\n"
      ": > started\n"
      "eval \"head -c 3 <&${COMDEV#fd:}\" > keys\n"
      "eval \"printf 'door out' >&${COMDEV#fd:}\"\n"
      "exit 5");
  const int tab = Hand(2);
  EXPECT_TRUE(pool.Holds(2));
  EXPECT_FALSE(pool.Holds(1));
  bool closed = false;
  Turn(0);
  EXPECT_EQ(Received(tab, closed), "\r\nQuizzaro, node 2\r\n\r\nWhat is your name? ");
  // The name and Enter, and the first key of the door in the same packet:
  // that key is left in the socket for the door.
  ASSERT_EQ(send(tab, "amy\rK", 5, 0), 5);
  ASSERT_TRUE(TurnUntil([&] { return fixture::FileExists(game.File("started")); }));
  EXPECT_EQ(Received(tab, closed), "amy\r\n");

  // A call forked off the pool meanwhile (a telnet caller's) must hold
  // neither this call's socket nor its node's lock.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    close(hold[1]);
    pool.CloseInCall();
    char c;
    while (read(hold[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(hold[0]);

  ASSERT_EQ(send(tab, "EY", 2, 0), 2);
  ASSERT_TRUE(TurnUntil([&] { return !ended.empty(); }));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].node, 2);
  EXPECT_EQ(ended[0].exit_code, 5);
  EXPECT_FALSE(pool.Holds(2));
  // The door's answer, the end of call, and the line closed while the
  // forked call still runs; the node can be claimed again.
  EXPECT_EQ(Received(tab, closed, 2000), std::string("door out") + kEndOfCall);
  EXPECT_TRUE(closed);
  std::string why;
  EXPECT_TRUE(NodeDir::Usable(options.state_dir, 2, why)) << why;
  close(hold[1]);
  int status = 0;
  waitpid(other, &status, 0);
  close(tab);

  EXPECT_EQ(fixture::ReadFileText(game.File("keys")), "KEY");
  const std::string node_dir = state.File("nodes/node2");
  EXPECT_EQ(fixture::ReadFileText(game.File("seen")).substr(0, 3), "fd:");
  EXPECT_NE(fixture::ReadFileText(game.File("seen")).find("|" + node_dir + "|ZORB10.CNF"),
            std::string::npos);
  EXPECT_EQ(fixture::ReadFileBytes(game.File("PCBOARD.SYS")).size(), 144u);
  // The caller's files go with the call; the node's log tells it.
  EXPECT_FALSE(fixture::FileExists(node_dir + "/PCBOARD.SYS"));
  EXPECT_FALSE(fixture::FileExists(node_dir + "/USERS"));
  const std::string log = fixture::ReadFileText(node_dir + "/zorbdoor.log");
  EXPECT_NE(log.find("AMY"), std::string::npos) << log;
  EXPECT_NE(log.find("a browser's tab"), std::string::npos) << log;
  EXPECT_NE(log.find("exit code 5"), std::string::npos) << log;
  EXPECT_EQ(said, std::vector<std::string>{"2: the caller is AMY"});
}

TEST_F(PoolCallsTest, CallsThatEndBeforeADoor) {
  Door(": > started");
  struct Case {
    const char* what;
    std::function<void(PoolCallsTest&, int tab)> act;
    const char* last;  // the end of what the caller got
    int exit_code;
  };
  const Case cases[] = {
      {"hangs up at the prompt", [](PoolCallsTest&, int tab) { shutdown(tab, SHUT_WR); },
       "What is your name? ", 0},
      {"three empty answers",
       [](PoolCallsTest& t, int tab) {
         for (int i = 0; i < 3; ++i) {
           ASSERT_EQ(send(tab, "\r", 1, 0), 1);
           t.Turn(50);
         }
       },
       "\r\nGoodbye.\r\n", 0},
      {"silence until the time is up",
       [](PoolCallsTest& t, int tab) {
         ASSERT_EQ(send(tab, "ab", 2, 0), 2);
         t.Turn(50);
         t.clock.Advance(kNamePromptTimeoutMs);
       },
       "ab\r\nNo answer; goodbye.\r\n", 0},
      {"the game has gone bad",
       [](PoolCallsTest&, int tab) {
         // Told at once, without a prompt; the line closes once the
         // caller has read the last word and closed its side.
         bool closed = false;
         std::string got = Received(tab, closed);
         EXPECT_EQ(got, std::string("\r\n") + kGameUnavailable + "\r\n");
         EXPECT_TRUE(closed);
         shutdown(tab, SHUT_WR);
       },
       "", kBridgeFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool bad_game = c.exit_code == kBridgeFailure;
    if (bad_game) unlink(game.File("QUESTION.DAT").c_str());
    ended.clear();
    const int tab = Hand(1);
    Turn(0);
    c.act(*this, tab);
    ASSERT_TRUE(TurnUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended[0].exit_code, c.exit_code);
    EXPECT_FALSE(pool.Holds(1));
    bool closed = false;
    std::string got = Received(tab, closed, 2000);
    if (!bad_game) {
      got = got.substr(got.size() >= std::strlen(c.last) ? got.size() - std::strlen(c.last) : 0);
      EXPECT_EQ(got, c.last);
    }
    EXPECT_TRUE(closed);
    close(tab);
    EXPECT_FALSE(fixture::FileExists(game.File("started")));
  }
}

}  // namespace
