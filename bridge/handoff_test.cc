// Callers handed to the node pool by another front: they share the nodes
// with the telnet port, get raw sockets, and each hand-over is answered.
#include "bridge/handoff.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "bridge/door_process.h"

namespace {

// A stand-in call: says `hello` on the caller's line and lasts until the
// caller hangs up.
int SayUntilHangUp(int sock, const std::string& hello) {
  if (write(sock, hello.data(), hello.size()) < 0) return 2;
  char c;
  while (read(sock, &c, 1) > 0) {
  }
  return 0;
}

// What arrives on `fd` until it closes or `ms` pass without a byte.
std::string ReadUntilClosed(int fd, int ms = 5000) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return got + "<silence>";
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

int32_t Answer(int channel) {
  pollfd p{channel, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return -99;
  return ReadNodeAnswer(channel);
}

TEST(Handoff, ADescriptorCrossesTheChannel) {
  int channel[2], pair[2];
  ASSERT_TRUE(MakeHandoffChannel(channel));
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_TRUE(HandOverCaller(channel[0], pair[1]));
  close(pair[1]);
  int got = TakeHandedCaller(channel[1]);
  ASSERT_GE(got, 0);
  ASSERT_EQ(write(got, "hi", 2), 2);
  close(got);
  EXPECT_EQ(ReadUntilClosed(pair[0]), "hi");
  close(pair[0]);
  // A message without a descriptor is no caller; a closed channel ends it.
  ASSERT_EQ(send(channel[0], "C", 1, 0), 1);
  EXPECT_EQ(TakeHandedCaller(channel[1]), kNoCaller);
  close(channel[0]);
  EXPECT_EQ(TakeHandedCaller(channel[1]), kChannelClosed);
  close(channel[1]);
}

TEST(Handoff, HandedCallersShareTheNodes) {
  int channel[2];
  ASSERT_TRUE(MakeHandoffChannel(channel));
  pid_t pool = fork();
  ASSERT_GE(pool, 0);
  if (pool == 0) {
    close(channel[1]);
    ListenerSetup setup;
    setup.max_nodes = 1;
    setup.handoff_fd = channel[0];
    setup.busy_message = "busy\r\n";
    // The call says where it runs and lasts until the caller hangs up.
    setup.call = [](int sock, int node, bool telnet) {
      return SayUntilHangUp(sock, "node " + std::to_string(node) + (telnet ? " telnet" : " raw"));
    };
    _exit(ServeListener(-1, setup) < 0 ? 3 : 0);
  }
  close(channel[0]);
  int first[2], second[2], third[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
  ASSERT_TRUE(HandOverCaller(channel[1], first[1]));
  close(first[1]);
  EXPECT_EQ(Answer(channel[1]), 1);
  char hello[16] = {};
  pollfd p{first[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  ASSERT_GT(read(first[0], hello, sizeof hello - 1), 0);
  EXPECT_STREQ(hello, "node 1 raw");

  // The only node is taken: told so, on the channel and on the socket.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
  ASSERT_TRUE(HandOverCaller(channel[1], second[1]));
  close(second[1]);
  EXPECT_EQ(Answer(channel[1]), kNodesBusy);
  EXPECT_EQ(ReadUntilClosed(second[0]), "busy\r\n");
  close(second[0]);

  // The first caller hangs up; the node is free for the next.
  close(first[0]);
  int32_t node = kNodesBusy;
  for (int attempt = 0; attempt < 50 && node == kNodesBusy; ++attempt) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, third), 0);
    ASSERT_TRUE(HandOverCaller(channel[1], third[1]));
    close(third[1]);
    node = Answer(channel[1]);
    if (node == kNodesBusy) {
      close(third[0]);
      usleep(20 * 1000);
    }
  }
  EXPECT_EQ(node, 1);
  close(third[0]);

  // The front goes away: the pool ends.
  close(channel[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pool, &status, 0), pool);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

// A node that cannot be used (its directory another user's, another call
// holding it) is passed over, its reason logged once; with none usable the
// caller is told the board is not available, not that it is busy.
TEST(Handoff, NodesThatCannotBeUsedArePassedOver) {
  int channel[2], log_pipe[2];
  ASSERT_TRUE(MakeHandoffChannel(channel));
  ASSERT_EQ(pipe(log_pipe), 0);
  pid_t pool = fork();
  ASSERT_GE(pool, 0);
  if (pool == 0) {
    close(channel[1]);
    close(log_pipe[0]);
    ListenerSetup setup;
    setup.max_nodes = 3;
    setup.handoff_fd = channel[0];
    setup.busy_message = "busy\r\n";
    setup.unavailable_message = "not available\r\n";
    setup.usable = [](int node, std::string& why) {
      if (node == 1) why = "node1 belongs to another user";
      if (node == 3) why = "node 3 is in use by another call";
      return node == 2;
    };
    setup.log = [&](const std::string& line) {
      std::string l = line + "\n";
      if (write(log_pipe[1], l.data(), l.size()) < 0) _exit(4);
    };
    setup.call = [](int sock, int node, bool) {
      return SayUntilHangUp(sock, "node " + std::to_string(node));
    };
    _exit(ServeListener(-1, setup) < 0 ? 3 : 0);
  }
  close(channel[0]);
  close(log_pipe[1]);
  int first[2], second[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
  ASSERT_TRUE(HandOverCaller(channel[1], first[1]));
  close(first[1]);
  EXPECT_EQ(Answer(channel[1]), 2);
  // Node 2 is taken now; 1 and 3 are free but cannot be used.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
  ASSERT_TRUE(HandOverCaller(channel[1], second[1]));
  close(second[1]);
  EXPECT_EQ(Answer(channel[1]), kNodesUnavailable);
  EXPECT_EQ(ReadUntilClosed(second[0]), "not available\r\n");
  close(second[0]);
  close(first[0]);
  close(channel[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pool, &status, 0), pool);
  std::string log = ReadUntilClosed(log_pipe[0]);
  close(log_pipe[0]);
  auto count = [&log](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("node 1 skipped: node1 belongs to another user\n"), 1u) << log;
  EXPECT_EQ(count("node 3 skipped: node 3 is in use by another call\n"), 1u) << log;
  EXPECT_EQ(count("found no node usable"), 1u) << log;
}

}  // namespace
