/*
 * Keeps one directory per node under the state directory and uses an flock on a file inside it to
 * keep two calls apart. Claim makes both directories, takes the lock and hands the open descriptor
 * to the NodeDir it returns, which holds the lock through it. Writes go to a temporary file that
 * is then renamed, while reads and removals first look the name up with FindInDirectory. Read,
 * Remove and Log give no error text; the other operations that can fail explain themselves in
 * `error`.
 */
#include "bridge/node_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "bridge/drop_files.h"
#include "model/log_text.h"

namespace {

constexpr off_t kLogLimit = 64 * 1024;
constexpr const char* kLockName = ".lock";
constexpr const char* kLogName = "zorbdoor.log";

std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// write may take only part of the data, so the loop moves on by what was accepted. An interrupted
// call is repeated; a result of 0 counts as failure, so the loop cannot spin without progress.
bool WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool WriteWhole(const std::string& dir, const std::string& name, const void* data, std::size_t n,
                std::string& error) {
  std::string path = Join(dir, name);
  std::string temp = Join(dir, "." + name + ".new");
  // O_EXCL refuses a name that exists, so a temporary file left by an interrupted write has to go
  // first. Usually there is none, and the failed unlink does not matter.
  unlink(temp.c_str());
  UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd.Get(), data, n);
  // Close stands before `ok` so that it runs even after a failed write, and an error reported only
  // at close still prevents the rename.
  ok = fd.Close() && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool MakePrivateDirectory(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // lstat does not follow a link, so a link to a directory is refused here; MakeStateDirectory
  // uses stat and accepts one.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    error = path + " belongs to another user";
    return false;
  }
  // A directory that was already there may have any mode. The mask takes in the setuid, setgid and
  // sticky bits too, so 02700 is also set back to 0700.
  if ((st.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0) {
    error = "cannot make " + path + " private: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool MakeStateDirectory(const std::string& path, std::string& error) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + " is not a directory";
    return false;
  }
  return true;
}

std::unique_ptr<NodeDir> NodeDir::Claim(const std::string& state_dir, int node,
                                        std::string& error) {
  if (node < 0) {
    error = "no node number";
    return nullptr;
  }
  if (!MakeStateDirectory(state_dir, error)) return nullptr;
  std::string path = Join(state_dir, "node" + std::to_string(node));
  if (!MakePrivateDirectory(path, error)) return nullptr;
  std::string lock = Join(path, kLockName);
  UniqueFd fd(open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) {
    error = "cannot open " + lock + ": " + std::strerror(errno);
    return nullptr;
  }
  // Only the lock counts, not the file: a .lock left by a finished call blocks nobody. LOCK_NB
  // makes a held lock fail at once instead of waiting for the other call to end.
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? "node " + std::to_string(node) + " is in use by another call"
                                 : "cannot lock " + lock + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<NodeDir>(new NodeDir(path, node, std::move(fd)));
}

bool NodeDir::Usable(const std::string& state_dir, int node, std::string& error) {
  // The temporary NodeDir dies with this expression and lets the lock go, so a true answer
  // reserves nothing: a later Claim can still fail.
  return Claim(state_dir, node, error) != nullptr;
}

NodeDir::~NodeDir() = default;  // closing the lock file releases the lock

bool NodeDir::Write(const std::string& name, const std::vector<uint8_t>& bytes,
                    std::string& error) {
  return WriteWhole(path_, name, bytes.data(), bytes.size(), error);
}

bool NodeDir::Write(const std::string& name, const std::string& text, std::string& error) {
  return WriteWhole(path_, name, text.data(), text.size(), error);
}

std::optional<std::vector<uint8_t>> NodeDir::Read(const std::string& name) const {
  auto found = FindInDirectory(path_, name);
  if (!found) return std::nullopt;
  UniqueFd fd(open(found->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  std::vector<uint8_t> out;
  char buf[4096];
  for (;;) {
    ssize_t r = read(fd.Get(), buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    // An error part way discards what was gathered, so a caller never gets a cut-off file. An
    // empty file gives an empty vector, not nullopt.
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

void NodeDir::Remove(const std::string& name) {
  if (auto found = FindInDirectory(path_, name)) unlink(found->c_str());
}

void NodeDir::Log(const std::string& line) {
  std::string path = Join(path_, kLogName);
  struct stat st;
  // The size is checked before the append, so a log of exactly 65536 bytes still takes another
  // line. The rename replaces the previous .old file, which leaves at most two logs.
  if (lstat(path.c_str(), &st) == 0 && st.st_size > kLogLimit) {
    std::string old = Join(path_, std::string(kLogName) + ".old");
    rename(path.c_str(), old.c_str());
  }
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) return;
  // Names and other texts from the host's files or the caller reach this
  // log: the sysop reads it with cat and tail -f.
  std::string text = LogText(line) + "\n";
  WriteAll(fd.Get(), text.data(), text.size());
}
