// Unix-domain stream sockets between processes of one user: a listener
// whose socket file only its owner may open, in a directory nobody else may
// write into, and connections that never block. Each side learns the
// other's user id from the kernel, so it can refuse anybody else.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

// The user id of this process.
uid_t OwnUserId();

// Whether `dir` is a directory (not a link to one) owned by `uid` that no
// other user may write into; `why` tells what is wrong when it is not.
bool PrivateDirectory(const std::string& dir, uid_t uid, std::string& why);

class LocalConnection {
 public:
  // Takes ownership of a connected, non-blocking socket.
  explicit LocalConnection(int fd);
  ~LocalConnection();
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;

  // Connects to the socket at `path`; null with `error` set on failure.
  static std::unique_ptr<LocalConnection> Connect(const std::string& path, std::string& error);

  int Fd() const { return fd_.Get(); }
  // The user id at the other end, from the kernel; (uid_t)-1 when unknown.
  uid_t PeerUid() const;

  // Appends what has arrived, at most `limit` bytes; false once the peer has
  // gone (end of stream or an error).
  bool Receive(std::string& into, std::size_t limit = 65536);
  // Sends what the socket takes now from the front of `bytes` and removes
  // it from there; false when the peer has gone.
  bool SendSome(std::string& bytes);

 private:
  UniqueFd fd_;
};

class LocalListener {
 public:
  ~LocalListener();  // closes and removes the socket file
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Listens on `dir`/`name` with mode 0600. The directory is made (mode
  // 0700) when missing and must then be a private directory of this user.
  // A socket file left by a process that is gone is replaced; one that
  // still answers is not (another process serves that name). Null with
  // `error` set on failure.
  static std::unique_ptr<LocalListener> Open(const std::string& dir, const std::string& name,
                                             std::string& error);

  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }
  // One waiting connection (non-blocking), or null when none waits.
  std::unique_ptr<LocalConnection> Accept();

 private:
  LocalListener(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::string path_;
};
