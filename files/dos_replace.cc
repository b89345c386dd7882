// Whole-file replacement and cutting a file back: the pieces the game needs
// so that a reader (or a node killed half-way) never finds a file in part.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "files/dos_file.h"
#include "platform/dos_path.h"

namespace {

// The directory part of a host path ("." for a bare name).
std::string DirectoryOf(const std::string& host) {
  std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

}  // namespace

int DosFiles::dos_create_unnamed(std::string_view name) {
  std::string trimmed = TrimName(name);
  if (trimmed.empty()) return -1;
  std::string host = HostPathOf(trimmed);
  int fd;
  do {
    fd = fs_.OpenUnnamed(DirectoryOf(host), 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;  // no unnamed files here: the caller writes a named one
  // The new file takes the permission bits of the one it will replace, so a
  // sysop's group-shared game directory stays shared.
  struct stat st;
  if (fs_.Stat(host, st) == 0) (void)fs_.ChangeMode(fd, st.st_mode & 07777);
  names_[fd] = trimmed;
  open_.insert(fd);
  last_result_ = fd;
  return fd;
}

bool DosFiles::dos_link_unnamed(int handle, std::string_view name) {
  std::string trimmed = TrimName(name);
  if (trimmed.empty()) return false;
  std::string host = HostPathOf(trimmed);
  int rc;
  do {
    rc = fs_.LinkUnnamed(handle, host);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

bool DosFiles::dos_may_replace(std::string_view name) {
  std::string trimmed = TrimName(name);
  if (trimmed.empty()) return false;
  std::string host = HostPathOf(trimmed);
  struct stat st;
  if (fs_.Stat(host, st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  return fs_.Access(host, W_OK) == 0;
}

bool DosFiles::dos_set_length(int handle, int32_t length) {
  if (length < 0) return false;
  int rc;
  do {
    rc = fs_.Truncate(handle, static_cast<off_t>(length));
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}
