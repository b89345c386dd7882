// A node's private system directory: <state dir>/node<N>.
//
// One per node, reused from call to call, mode 0700 like the state
// directory above it; its files are written mode 0600, whole (a new file
// renamed over the old one). A call holds the directory's lock for as long
// as it runs, so two calls never share one; the lock goes with the process
// (and is not inherited by the door). The caller's own files are removed
// when the call is over, so no later call sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

class NodeDir {
 public:
  // Creates or reuses the directory and locks it. Null and `error` when it
  // cannot be made private (not a directory, a link, another owner's) or
  // another call holds it.
  static std::unique_ptr<NodeDir> Claim(const std::string& state_dir, int node, std::string& error);
  // Whether Claim would succeed now (`error` when not); the directory is
  // made and let go again.
  static bool Usable(const std::string& state_dir, int node, std::string& error);
  ~NodeDir();
  NodeDir(const NodeDir&) = delete;
  NodeDir& operator=(const NodeDir&) = delete;

  const std::string& Path() const { return path_; }
  int Node() const { return node_; }

  bool Write(const std::string& name, const std::vector<uint8_t>& bytes, std::string& error);
  bool Write(const std::string& name, const std::string& text, std::string& error);
  // A file of the directory, its name matched case-blind (the door writes
  // names in the case it likes).
  std::optional<std::vector<uint8_t>> Read(const std::string& name) const;
  void Remove(const std::string& name);
  // One line (LF-ended) to the node's own log, zorbdoor.log; kept short.
  void Log(const std::string& line);
  // In a forked process that goes on to other work: closes this copy of
  // the lock's descriptor, so the lock stays with the claiming process
  // alone (and goes when that lets go).
  void CloseInChild() { lock_fd_.Reset(); }

 private:
  NodeDir(std::string path, int node, UniqueFd lock_fd)
      : path_(std::move(path)), node_(node), lock_fd_(std::move(lock_fd)) {}
  std::string path_;
  int node_;
  UniqueFd lock_fd_;
};

// Makes `path` a directory of ours with mode 0700, creating it when it is
// missing (its parent must exist). False and `error` when it is a link,
// not a directory, or another user's.
bool MakePrivateDirectory(const std::string& path, std::string& error);
// The state directory: created with mode 0700 when missing; one that
// exists is the sysop's and is used as it is (the node directories inside
// are private either way).
bool MakeStateDirectory(const std::string& path, std::string& error);
