/*
 * Hands the file layer's calls to the kernel and passes results and errno back untouched. Nothing
 * here retries after EINTR or completes a partial read or write; that is left to the caller, as
 * the loops in DosFiles around OpenUnnamed, LinkUnnamed and Truncate show. The class keeps no
 * state, so one instance can be shared.
 */
#include "files/file_system.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dos_path.h"

// O_CLOEXEC keeps the handle from leaking into a program started by exec.
int HostFileSystem::Open(const std::string& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int HostFileSystem::OpenUnnamed(const std::string& directory, mode_t mode) {
  return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

ssize_t HostFileSystem::Read(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

ssize_t HostFileSystem::Write(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

off_t HostFileSystem::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int HostFileSystem::Close(int fd) { return ::close(fd); }
int HostFileSystem::StatHandle(int fd, struct stat& st) { return ::fstat(fd, &st); }
int HostFileSystem::Stat(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st);
}
int HostFileSystem::Access(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS);
}
// Answers all the status flags; mask with O_ACCMODE to get the access mode.
int HostFileSystem::AccessMode(int fd) { return ::fcntl(fd, F_GETFL); }
int HostFileSystem::Lock(int fd, int command, struct flock& region) {
  return ::fcntl(fd, command, &region);
}
int HostFileSystem::Sync(int fd) { return ::fsync(fd); }
int HostFileSystem::Truncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int HostFileSystem::ChangeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int HostFileSystem::Unlink(const std::string& path) { return ::unlink(path.c_str()); }
int HostFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

// The /proc entry is a symbolic link, so without AT_SYMLINK_FOLLOW the link itself would be the
// source. An existing `path` is not replaced: the call fails with EEXIST.
int HostFileSystem::LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

bool HostFileSystem::ParentExists(const std::string& path) { return HostParentExists(path); }

HostFileSystem& HostFileSystem::Instance() {
  static HostFileSystem host;
  return host;
}
