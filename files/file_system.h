// The system calls under the file layer, behind one interface: DosFiles
// makes every call it needs of the disk through a FileSystem, the host's
// own (HostFileSystem) unless it is given another. Tests give it a file
// system in memory that fails on purpose (tests/fixtures/fake_files.h).
//
// Each call answers as the system call it stands for: its result, or -1
// with errno set. Paths are host paths (platform/dos_path.h).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(const std::string& path, int flags, mode_t mode) = 0;  // open(2)
  // open(2) of O_TMPFILE in `directory`: a new file without a name.
  virtual int OpenUnnamed(const std::string& directory, mode_t mode) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
  virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;  // lseek(2)
  virtual int Close(int fd) = 0;
  virtual int StatHandle(int fd, struct stat& st) = 0;             // fstat(2)
  virtual int Stat(const std::string& path, struct stat& st) = 0;  // stat(2)
  // faccessat(2) with AT_EACCESS: may this process `mode` (W_OK ...) the file.
  virtual int Access(const std::string& path, int mode) = 0;
  virtual int AccessMode(int fd) = 0;  // fcntl(F_GETFL)
  // fcntl(2) with F_OFD_SETLK or F_OFD_SETLKW.
  virtual int Lock(int fd, int command, struct flock& region) = 0;
  virtual int Sync(int fd) = 0;                     // fsync(2)
  virtual int Truncate(int fd, off_t length) = 0;   // ftruncate(2)
  virtual int ChangeMode(int fd, mode_t mode) = 0;  // fchmod(2)
  virtual int Unlink(const std::string& path) = 0;  // unlink(2)
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // linkat(2) of an unnamed file to `path`.
  virtual int LinkUnnamed(int fd, const std::string& path) = 0;
  // The directory that would hold `path` exists (a missing file is told
  // from a missing directory by it).
  virtual bool ParentExists(const std::string& path) = 0;
};

// The host's file system: the system calls themselves.
class HostFileSystem : public FileSystem {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override;
  int OpenUnnamed(const std::string& directory, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, std::size_t count) override;
  ssize_t Write(int fd, const void* buffer, std::size_t count) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Close(int fd) override;
  int StatHandle(int fd, struct stat& st) override;
  int Stat(const std::string& path, struct stat& st) override;
  int Access(const std::string& path, int mode) override;
  int AccessMode(int fd) override;
  int Lock(int fd, int command, struct flock& region) override;
  int Sync(int fd) override;
  int Truncate(int fd, off_t length) override;
  int ChangeMode(int fd, mode_t mode) override;
  int Unlink(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int LinkUnnamed(int fd, const std::string& path) override;
  bool ParentExists(const std::string& path) override;

  // The one every DosFiles uses unless it is given another.
  static HostFileSystem& Instance();
};
