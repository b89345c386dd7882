/*
 * Sets up Unix-domain sockets for one user's processes and moves bytes over them without blocking.
 * Open checks the directory, clears a dead socket file, binds and listens; Accept and Connect both
 * yield a LocalConnection in non-blocking mode. Receive and SendSome then work through
 * caller-owned strings until the socket would block, the work is done or the peer is gone.
 * Failures during setup come back as null plus an error text.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Reads errno, so it has to run before another call changes it.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool FillAddress(const std::string& path, sockaddr_un& addr, std::string& error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    return false;
  }
  // The length check leaves at least one zero from the memset behind the path, so it stays
  // terminated.
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// A connection attempt on a fresh socket: 0 when something answered, else
// the errno of the failure.
int TryConnect(int fd, const sockaddr_un& addr) {
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

uid_t OwnUserId() { return getuid(); }

bool PrivateDirectory(const std::string& dir, uid_t uid, std::string& why) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    why = ErrnoText(dir.c_str());
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = dir + " is not a directory";
    return false;
  }
  if (st.st_uid != uid) {
    why = dir + " belongs to another user";
    return false;
  }
  // Only write access counts: 0755 passes, 0775 fails on the group bit.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = dir + " may be written by other users";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// LocalConnection

LocalConnection::LocalConnection(int fd) : fd_(fd) {}

LocalConnection::~LocalConnection() = default;

std::unique_ptr<LocalConnection> LocalConnection::Connect(const std::string& path,
                                                          std::string& error) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr, error)) return nullptr;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    error = ErrnoText("socket");
    return nullptr;
  }
  // Connected while blocking (a local connect does not wait for the other
  // side's accept), then never blocking again.
  if (int e = TryConnect(fd.Get(), addr); e != 0) {
    // TryConnect returns the code, and ErrnoText reads it from errno.
    errno = e;
    error = ErrnoText(path.c_str());
    return nullptr;
  }
  int flags = fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    error = ErrnoText("fcntl");
    return nullptr;
  }
  return std::make_unique<LocalConnection>(fd.Release());
}

uid_t LocalConnection::PeerUid() const {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd_.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return static_cast<uid_t>(-1);
  }
  return cred.uid;
}

// Reads until nothing waits or the limit is used up: with 5000 allowed and plenty waiting, it asks
// for 4096 and then 904. True at the limit means more may still wait. When false comes back, bytes
// that came before the end are already in `into`.
bool LocalConnection::Receive(std::string& into, std::size_t limit) {
  char buf[4096];
  while (limit > 0) {
    ssize_t n = recv(fd_.Get(), buf, std::min(sizeof buf, limit), 0);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      limit -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return false;  // the peer closed its end
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

bool LocalConnection::SendSome(std::string& bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which ends the process by default.
    ssize_t n = send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full socket is not a failure; the unsent rest stays in `bytes` for a later call.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// ---------------------------------------------------------------------------
// LocalListener

LocalListener::~LocalListener() {
  fd_.Reset();
  unlink(path_.c_str());
}

std::unique_ptr<LocalListener> LocalListener::Open(const std::string& dir, const std::string& name,
                                                   std::string& error) {
  if (dir.empty()) {
    error = "no directory for the socket";
    return nullptr;
  }
  // An existing entry is accepted here because the next check judges it.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = ErrnoText(dir.c_str());
    return nullptr;
  }
  if (!PrivateDirectory(dir, OwnUserId(), error)) return nullptr;
  std::string path = dir + (dir.back() == '/' ? "" : "/") + name;
  sockaddr_un addr{};
  if (!FillAddress(path, addr, error)) return nullptr;

  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    error = ErrnoText("socket");
    return nullptr;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    // A regular file or a link at this name is refused, not deleted.
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " exists and is not a socket";
      return nullptr;
    }
    UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A socket file outlives its process, so only a connection attempt shows whether somebody
    // still listens.
    bool answered = probe.Valid() && TryConnect(probe.Get(), addr) == 0;
    if (answered) {
      error = path + " is in use by another process";
      return nullptr;
    }
    // bind fails while the name exists.
    unlink(path.c_str());  // left behind by a process that is gone
  }
  // The socket file is made without any permission for others, so there is
  // no moment in which somebody else could open it.
  mode_t old_mask = umask(0177);
  int bound = bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int bind_errno = errno;
  umask(old_mask);
  if (bound != 0) {
    errno = bind_errno;
    error = ErrnoText(path.c_str());
    return nullptr;
  }
  if (chmod(path.c_str(), 0600) != 0 || listen(fd.Get(), 8) != 0) {
    error = ErrnoText(path.c_str());
    // No LocalListener exists yet whose destructor would remove the file.
    unlink(path.c_str());
    return nullptr;
  }
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<LocalListener>(new LocalListener(std::move(fd), std::move(path)));
}

std::unique_ptr<LocalConnection> LocalListener::Accept() {
  for (;;) {
    int fd = accept4(fd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return std::make_unique<LocalConnection>(fd);
    if (errno == EINTR) continue;
    // ECONNABORTED and the like: the one who knocked has gone again.
    return nullptr;
  }
}
