// Commit of an open file's data to the disk, for callers that replace a
// file by renaming a new one over it.
#include <unistd.h>

#include <cerrno>

#include "files/dos_file.h"

bool DosFiles::dos_commit(int handle) {
  int rc;
  do {
    rc = fs_.Sync(handle);
  } while (rc < 0 && errno == EINTR);
  // File systems that cannot sync (pipes, some special files) have nothing
  // to commit.
  return rc == 0 || errno == EINVAL;
}
