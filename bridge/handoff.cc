/*
 * Passes open descriptors between processes as SCM_RIGHTS data beside a one-byte message, and
 * carries four-byte node answers back over the same socket pair. Answers hold no mark of their
 * caller, so both ends must keep to the order of the hand-overs. Message boundaries are kept by
 * the socket type, so one send matches one receive. Calls interrupted by a signal are repeated.
 */
#include "bridge/handoff.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "model/bytes.h"

namespace {

// One byte of payload: a descriptor cannot travel alone.
constexpr char kCallerTag = 'C';

// The one-byte message and the room for one descriptor beside it, alike
// for sending and receiving. It points into itself: it stays where it is.
struct FdMessage {
  explicit FdMessage(char t) : tag(t) {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;

  char tag;
  iovec iov{&tag, 1};
  // A plain char array has no alignment of its own, and the CMSG macros read a cmsghdr in it.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
};

}  // namespace

bool MakeHandoffChannel(int fds[2]) {
  return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0;
}

bool HandOverCaller(int channel, int caller_fd) {
  FdMessage m(kCallerTag);
  cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &caller_fd, sizeof(int));
  ssize_t n;
  do {
    // With the other end closed this fails with an error instead of raising SIGPIPE, which would
    // end the process.
    n = sendmsg(channel, &m.msg, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

int TakeHandedCaller(int channel) {
  FdMessage m(0);
  ssize_t n;
  do {
    n = recvmsg(channel, &m.msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  // EAGAIN only means that a non-blocking channel has nothing waiting, so it is kept apart from a
  // close.
  if (n == 0 || (n < 0 && errno != EAGAIN)) return kChannelClosed;
  if (n < 0) return kNoCaller;
  int fd = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m.msg); c != nullptr; c = CMSG_NXTHDR(&m.msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
        c->cmsg_len == CMSG_LEN(sizeof(int))) {
      std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
    }
  }
  // A descriptor received with a rejected message already belongs to this process and would leak
  // if it were not closed.
  if ((m.msg.msg_flags & MSG_CTRUNC) != 0 || m.tag != kCallerTag) {
    if (fd >= 0) close(fd);
    return kNoCaller;
  }
  return fd >= 0 ? fd : kNoCaller;
}

bool SendNodeAnswer(int channel, int32_t node) {
  uint8_t bytes[4];
  le::PutU32(bytes, static_cast<uint32_t>(node));
  ssize_t n;
  do {
    n = send(channel, bytes, sizeof bytes, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof bytes);
}

int32_t ReadNodeAnswer(int channel) {
  uint8_t bytes[4];
  ssize_t n;
  do {
    n = recv(channel, bytes, sizeof bytes, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof bytes)) return -1;
  return le::I32(bytes);
}
