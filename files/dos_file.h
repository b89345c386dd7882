// The door's thin file layer: DOS-style handle operations with retries and
// one-line failure reports, over POSIX descriptors. DOS names are mapped to
// host paths (platform/dos_path.h). The layer never ends the program: it
// answers -1 or a flag and the callers decide.
//
// Host errors are told as the DOS error codes the callers know:
//   ENOENT                      2 (file not found), or 3 when the directory
//                                 that should hold the file is missing
//   ENOTDIR, ENAMETOOLONG       3 (path not found)
//   EMFILE, ENFILE              4 (too many open files)
//   EACCES, EPERM, EROFS,
//   EISDIR, ETXTBSY             5 (access denied)
//   EBADF                       6 (bad handle)
//   ENOMEM                      8 (not enough memory)
//   EXDEV                      17 (not the same device)
//   EBUSY                      32 (sharing violation)
//   EAGAIN (a held lock)       33 (lock violation)
//   ENOLCK                     36 (sharing buffer exceeded)
//   ENOSPC, EDQUOT             39 (disk full)
//   EEXIST                     80 (file exists)
//   EINVAL, ENOSYS, EOPNOTSUPP  1 (function not supported; for a lock this
//                                 means "no locking here" and succeeds)
//   anything else              31 (general failure)
// A write that stops short because the disk is full is a short write
// without a report, as on DOS.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/file_system.h"
#include "platform/dos_path.h"

class Clock;

// LastResult of an open whose file is not there (its directory is): the
// one failure after which a caller may create the file without losing one.
inline constexpr int32_t kDosFileNotFound = 2;

// What the file layer is told at start-up: how many times an open or a
// read is tried (RETRY_COUNT) and where the DOS drives are (DRIVE_X).
// The file system is the host's unless one is given (a test's).
struct FileSettings {
  int16_t retry_count = 5;
  DriveMap drives;
  FileSystem* file_system = nullptr;
};

class DosFiles {
 public:
  // `report` receives each failure line (without a line end); the owner
  // routes it to the local screen or, while it is open, the capture file.
  DosFiles(Clock& clock, std::function<void(std::string_view)> report, FileSettings settings = {});

  // Failure reports go to `sink` from now on; an empty function goes back to
  // the report given at construction (the capture file uses this).
  void SetReportSink(std::function<void(std::string_view)> sink);

  // The retry count of opens and reads. RETRY_COUNT unset (null), empty,
  // not a decimal number, 0, below 0 or beyond 16 bits: 5.
  void SetRetryCount(int16_t n);
  int16_t RetryCount() const { return retries_; }
  static int16_t RetryCountFromText(const char* value);

  // A drive map in place of the one given at construction.
  void SetDrives(DriveMap drives) { drives_ = std::move(drives); }
  // The host path of a DOS name, through this layer's drive map.
  std::string HostPathOf(std::string_view dos_name) const {
    return HostPath(dos_name, drives_, typed_dirs_);
  }

  // Name trimming: trailing bytes up to 20h removed; the result becomes the
  // current file name. Names are not cut to the DOS length.
  std::string TrimName(std::string_view name);

  int dos_open(std::string_view name, int mode);  // mode 0 read, 2 read/write
  int dos_create(std::string_view name);
  int32_t dos_read(int handle, uint8_t* buffer, uint16_t count);
  // One plain read: no retries, no report (-1 on failure).
  int32_t dos_read_once(int handle, uint8_t* buffer, uint16_t count);
  // Plain reads (no retries, no report) from the handle's position to the
  // end of the file, appended to `into`: the file's size in one read where
  // the file system allows. False when a read failed (what came before it
  // is kept).
  bool dos_read_rest(int handle, std::string& into);
  void dos_write(int handle, const uint8_t* buffer, uint16_t count);
  // dos_write of a block larger than a DOS count (a converter's records).
  void dos_write_block(int handle, const uint8_t* buffer, std::size_t count);
  void dos_lseek(int handle, int32_t offset, int method);
  void dos_rseek(int handle, uint16_t record, uint16_t size, int method);
  int32_t dos_position() const { return position_; }
  void dos_seek_text_end(int handle);
  void dos_close(int handle);
  // Makes the data written through the handle reach the disk (DOS: commit
  // file); false on a failure, which is not reported.
  bool dos_commit(int handle);
  void dos_delete(std::string_view name);
  bool dos_exists(std::string_view name);
  // Region locks (open-file-description locks, so two opens of one file in
  // one process exclude each other too). A read-only handle takes a shared
  // lock. A length of 0 locks nothing and answers true.
  bool dos_lock(int handle, int32_t offset, uint16_t length);
  // As dos_lock, but waits until the region is free.
  bool dos_lock_wait(int handle, int32_t offset, uint16_t length);
  // As dos_lock_wait, for at most `ms` milliseconds (a timer signal ends
  // the kernel's wait): true the moment the region is ours; false, with
  // the lock violation as the result and no report, when the time ran out
  // or a signal came first.
  bool dos_lock_wait_for(int handle, int32_t offset, uint16_t length, int32_t ms);
  void dos_unlock(int handle, int32_t offset, uint16_t length);
  void dos_truncate(std::string_view name);
  // Rename within the file layer's name mapping (used for EVENT.SYS);
  // failures are not reported.
  bool dos_rename(std::string_view from, std::string_view to);

  // Replacing a file whole (files/dos_replace.cc). dos_create_unnamed opens
  // a new file without a name in the directory that holds `name`, with the
  // permission bits of the file it is to replace; -1, without a report,
  // where the file system has no such files. dos_link_unnamed gives it a
  // name (one that must not exist yet). dos_may_replace: `name` is absent,
  // or a plain file this process may write. dos_set_length cuts
  // (or extends) an open file. None of them reports a failure.
  int dos_create_unnamed(std::string_view name);
  bool dos_link_unnamed(int handle, std::string_view name);
  bool dos_may_replace(std::string_view name);
  bool dos_set_length(int handle, int32_t length);

  // A directory as the sysop typed it (the system directory of the
  // command line): names in it that differ only in case from it try it as
  // typed first (platform/dos_path.h).
  void AddTypedDirectory(std::string directory) { typed_dirs_.push_back(std::move(directory)); }

  const std::string& CurrentName() const { return current_name_; }
  // The name the handle was last opened or created with (every handle is
  // remembered), else the current name.
  std::string HandleName(int handle) const;
  int32_t LastResult() const { return last_result_; }
  int LastError() const { return last_error_; }
  bool ShortWrite() const { return short_write_; }

 private:
  void Report(int error, int operation);
  int Seek(int handle, int64_t offset, int method, int operation);
  bool Lock(int handle, int32_t offset, uint16_t length, bool wait, int32_t wait_ms = -1);

  Clock& clock_;
  FileSystem& fs_;
  std::function<void(std::string_view)> report_;
  std::function<void(std::string_view)> sink_;
  bool reporting_ = false;
  int16_t retries_ = 5;
  DriveMap drives_;
  std::string current_name_;
  std::vector<std::string> typed_dirs_;
  std::map<int, std::string> names_;
  std::set<int> open_;  // handles this layer opened and has not closed
  int32_t last_result_ = 0;
  int32_t position_ = 0;
  int last_error_ = 0;
  bool short_write_ = false;
};

// The text-file face: line-oriented reading and writing over DosFiles
// (AssignText). Lines are written with CR LF by the callers.
class TextFile {
 public:
  // The name becomes the current file name. Written text goes out in pieces
  // of the buffer size: 128 bytes unless the caller asks for more (8704 for
  // the configuration readers). Reading fills 32 KiB at a time, or the
  // buffer size when that is larger.
  TextFile(DosFiles& files, std::string_view name, std::size_t buffer_size = 128);
  ~TextFile();  // closes (and flushes) when still open
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Results are 0 on success, else the last DOS result as a 16-bit value:
  // 2 when a file to be read is not there, 65535 after a reported failure.
  int OpenRead();
  // OpenRead, and the whole file read at once and kept, so that Rewind can
  // read it again from the start without going back to the disk (a file
  // read in two passes).
  int OpenReadWhole();
  // After OpenReadWhole: reading starts again at the first byte.
  void Rewind() { pos_ = 0; }
  int OpenRewrite();
  // Open for writing at the end; a trailing Ctrl-Z in the last 128-byte
  // block is overwritten. A missing file is created.
  int OpenAppend();
  // Written text reaches the file each time the buffer fills, and at close.
  // False when a write of this call (or of the close) came out short.
  bool Write(std::string_view text);
  bool Close();
  // ReadTextLine: one line of at most capacity-1 bytes (the capacity counts
  // the length byte). CR is skipped, LF ends the line, Ctrl-Z ends it like
  // the end of the data (reading goes on after it at the next call). At the
  // end of the data, before any byte of a line, the one character 1Ah. The
  // rest of a line longer than capacity-1 is dropped up to its LF.
  std::string ReadLine(std::size_t capacity = 256);
  // ReadLine for a line that is not wanted: the same bytes consumed.
  void SkipLine();
  // End of the data, or a Ctrl-Z next.
  bool AtEnd();
  bool IsOpen() const { return handle_ != -1; }
  int Handle() const { return handle_; }
  const std::string& Name() const { return name_; }

 private:
  int OpenResult();
  bool Fill(bool plain);
  // ReadLine's work; `line` null skips the line's bytes.
  void ReadLineInto(std::string* line, std::size_t limit);
  bool Flush();
  DosFiles& files_;
  std::string name_;
  std::size_t buffer_size_;
  std::string buffer_;
  std::size_t pos_ = 0;
  int handle_ = -1;
  bool writing_ = false;
  bool eof_ = false;
};
