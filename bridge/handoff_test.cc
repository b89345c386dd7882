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
      std::string hello = "node " + std::to_string(node) + (telnet ? " telnet" : " raw");
      if (write(sock, hello.data(), hello.size()) < 0) return 2;
      char c;
      while (read(sock, &c, 1) > 0) {
      }
      return 0;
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

}  // namespace
