#include "files/dos_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "model/ascii.h"
#include "model/control_bytes.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/process.h"

namespace {

// Operation names of the failure reports, by index.
constexpr const char* kOperationNames[] = {"OPEN",  "CREAT", "CLOSE", "TIMES", "READ",
                                           "WRITE", "RSEEK", "LSEEK", "LOCK",  "UNLCK"};
// The values are indexes into kOperationNames, so both lists must keep the same order. The skipped
// 2 and 3 are names that no call here reports.
enum Operation {
  kOpen = 0,
  kCreate = 1,
  kRead = 4,
  kWrite = 5,
  kRseek = 6,
  kLseek = 7,
  kLock = 8,
  kUnlock = 9
};

constexpr int kNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kInvalidFunction = 1;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kDiskFull = 39;
// Spent on each report, so an open that fails five times holds the program for about 15 seconds.
constexpr int32_t kReportPauseMs = 3000;
constexpr int kTextBlock = 128;
// Text is read in blocks of this size at least, whatever the buffer given
// for writing: one system call for many lines.
constexpr std::size_t kTextReadBlock = 32768;

// The DOS error code for a host error; `host_path` tells a missing file
// from a missing directory.
int DosError(int err, FileSystem* fs = nullptr, const std::string& host_path = {}) {
  switch (err) {
    case ENOENT: return (fs == nullptr || fs->ParentExists(host_path)) ? kNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kAccessDenied;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EBUSY: return kSharingViolation;
    case EAGAIN: return kLockViolation;
    case ENOLCK: return 36;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EEXIST: return 80;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP: return kInvalidFunction;
    default: return 31;
  }
}

// Locks answer a held region with EACCES or EAGAIN alike.
int LockError(int err) {
  // Has to come before DosError, which would turn EACCES into "access denied" and hide that the
  // region is merely held.
  if (err == EACCES || err == EAGAIN || err == EDEADLK) return kLockViolation;
  return DosError(err);
}

// These lock failures are left to the caller without a report, and so without its three-second
// pause.
bool IgnoredLockError(int error) {
  return error == kInvalidFunction || error == kAccessDenied || error == kSharingViolation ||
         error == kLockViolation;
}

int OpenRetryingInterrupts(FileSystem& fs, const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = fs.Open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

DosFiles::DosFiles(Clock& clock, std::function<void(std::string_view)> report,
                   FileSettings settings)
    : clock_(clock),
      fs_(settings.file_system != nullptr ? *settings.file_system : HostFileSystem::Instance()),
      report_(std::move(report)),
      retries_(settings.retry_count > 0 ? settings.retry_count : 5),
      drives_(std::move(settings.drives)) {}

// Reports go to this sink in place of the constructor's destination; an empty function switches
// back.
void DosFiles::SetReportSink(std::function<void(std::string_view)> sink) {
  sink_ = std::move(sink);
}

void DosFiles::SetRetryCount(int16_t n) { retries_ = n > 0 ? n : 5; }

int16_t DosFiles::RetryCountFromText(const char* value) {
  constexpr int16_t kDefault = 5;
  if (value == nullptr) return kDefault;
  std::string_view v(value);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  std::optional<int64_t> n = DecimalValue(v);
  if (!n || *n > 32767 || negative || *n == 0) return kDefault;
  return static_cast<int16_t>(*n);
}

// Drops trailing blanks and control bytes, and also remembers the name, which Report prints and
// HandleName falls back on. Calls that only ask about a file change it too.
std::string DosFiles::TrimName(std::string_view name) {
  while (!name.empty() && static_cast<uint8_t>(name.back()) <= 0x20) name.remove_suffix(1);
  current_name_ = std::string(name);
  return current_name_;
}

void DosFiles::Report(int error, int operation) {
  std::string reason = error == kNotFound       ? "FILE NOT FOUND"
                       : error == kPathNotFound ? "DIR NOT FOUND"
                       : error == kAccessDenied ? "ACCESS DENIED"
                                                : std::to_string(error);
  std::string line = " DOS error [" + reason + "] on file [" + current_name_ + "] during [" +
                     kOperationNames[operation] + "]";
  last_error_ = error;
  // Replaces a code the caller may have stored before, so after a report LastResult is -1 and the
  // code itself is in last_error_.
  last_result_ = -1;
  // A failure while writing the report itself (into the capture file) goes
  // to the original destination instead of round in a circle.
  auto& out = (sink_ && !reporting_) ? sink_ : report_;
  if (out) {
    // Puts the flag back even if the destination throws, and a nested report restores the outer
    // one's true and not false.
    struct Guard {
      bool& flag;
      bool saved;
      ~Guard() { flag = saved; }
    } guard{reporting_, reporting_};
    reporting_ = true;
    out(line);
  }
  // The pause lets the sysop read the line; it does not give up time slices.
  clock_.Sleep(kReportPauseMs);
}

int DosFiles::dos_open(std::string_view name, int mode) {
  std::string trimmed = TrimName(name);
  if (trimmed.empty()) {
    last_result_ = kNotFound;  // no DOS call; callers see "not found"
    return -1;
  }
  std::string host = HostPathOf(trimmed);
  int flags = (mode & 3) == 0 ? O_RDONLY : (mode & 3) == 1 ? O_WRONLY : O_RDWR;
  for (int attempt = 1;; ++attempt) {
    int fd = OpenRetryingInterrupts(fs_, host, flags);
    int error = 0;
    if (fd >= 0) {
      struct stat st;
      if (fs_.StatHandle(fd, st) == 0 && S_ISDIR(st.st_mode)) {
        // DOS does not open a directory as a file.
        fs_.Close(fd);
        error = kAccessDenied;
      } else {
        names_[fd] = trimmed;
        open_.insert(fd);
        last_result_ = fd;
        return fd;
      }
    } else {
      error = DosError(errno, &fs_, host);
    }
    last_result_ = error;
    if (error == kNotFound) return -1;
    Report(error, kOpen);
    if (error == kPathNotFound || attempt >= retries_) return -1;
  }
}

int DosFiles::dos_create(std::string_view name) {
  std::string trimmed = TrimName(name);
  if (trimmed.empty()) {
    last_result_ = kPathNotFound;  // no DOS call
    return -1;
  }
  std::string host = HostPathOf(trimmed);
  int fd = OpenRetryingInterrupts(fs_, host, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    Report(DosError(errno, &fs_, host), kCreate);
    return -1;
  }
  names_[fd] = trimmed;
  open_.insert(fd);
  last_result_ = fd;
  return fd;
}

int32_t DosFiles::dos_read(int handle, uint8_t* buffer, uint16_t count) {
  for (int attempt = 1;; ++attempt) {
    ssize_t n;
    do {
      n = fs_.Read(handle, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) {
      last_result_ = static_cast<int32_t>(n);
      return last_result_;
    }
    int error = DosError(errno);
    Report(error, kRead);
    if (error != kAccessDenied || attempt >= retries_) return -1;
  }
}

bool DosFiles::dos_read_rest(int handle, std::string& into) {
  struct stat st;
  const off_t at = fs_.Seek(handle, 0, SEEK_CUR);
  // One more byte than the size left, so that the end shows without a
  // second read when the file did not grow.
  std::size_t want = 65536;
  if (fs_.StatHandle(handle, st) == 0 && at >= 0 && st.st_size > at)
    want = static_cast<std::size_t>(st.st_size - at) + 1;
  for (;;) {
    const std::size_t old = into.size();
    into.resize(old + want);
    ssize_t n;
    do {
      n = fs_.Read(handle, into.data() + old, want);
    } while (n < 0 && errno == EINTR);
    into.resize(old + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      last_result_ = DosError(errno);
      return false;
    }
    if (static_cast<std::size_t>(n) < want) return true;
    want = 65536;
  }
}

int32_t DosFiles::dos_read_once(int handle, uint8_t* buffer, uint16_t count) {
  ssize_t n;
  do {
    n = fs_.Read(handle, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    last_result_ = DosError(errno);
    return -1;
  }
  last_result_ = static_cast<int32_t>(n);
  return last_result_;
}

void DosFiles::dos_write(int handle, const uint8_t* buffer, uint16_t count) {
  dos_write_block(handle, buffer, count);
}

void DosFiles::dos_write_block(int handle, const uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  int error = 0;
  while (done < count) {
    ssize_t n = fs_.Write(handle, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = DosError(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  short_write_ = done != count;
  // A full disk shows as a short count, and so does a failure after part
  // of the data went out; a write that failed outright is reported.
  if (error != 0 && error != kDiskFull && done == 0) {
    Report(error, kWrite);
    return;
  }
  last_result_ = static_cast<int32_t>(std::min<std::size_t>(done, INT32_MAX));
}

int DosFiles::Seek(int handle, int64_t offset, int method, int operation) {
  int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : -1;
  off_t at = -1;
  int error = kInvalidFunction;
  if (whence != -1) {
    at = fs_.Seek(handle, static_cast<off_t>(offset), whence);
    if (at < 0) error = DosError(errno);
  }
  if (at < 0) {
    position_ = -1;
    Report(error, operation);
    return -1;
  }
  position_ = static_cast<int32_t>(at);
  last_result_ = static_cast<int32_t>(at & 0xFFFF);
  return 0;
}

// An offset of -1 means byte 4294967295 from the start, but one byte back from the current
// position or the end.
void DosFiles::dos_lseek(int handle, int32_t offset, int method) {
  // From the start DOS reads the offset as an unsigned position.
  int64_t o = method == 0 ? static_cast<int64_t>(static_cast<uint32_t>(offset)) : offset;
  Seek(handle, o, method, kLseek);
}

void DosFiles::dos_rseek(int handle, uint16_t record, uint16_t size, int method) {
  // Widened before multiplying, since two 16-bit values can exceed a signed int; the largest
  // product still fits 32 bits. Record 2 of size 10 gives byte 20.
  uint32_t offset = static_cast<uint32_t>(record) * size;
  int64_t o = method == 0 ? static_cast<int64_t>(offset)
                          : static_cast<int64_t>(static_cast<int32_t>(offset));
  Seek(handle, o, method, kRseek);
}

// Places the handle where new text belongs: on the first Ctrl-Z in the last block, so that it is
// overwritten, or at the end if there is none.
void DosFiles::dos_seek_text_end(int handle) {
  if (Seek(handle, 0, 2, kLseek) != 0) return;
  int32_t size = position_;
  if (size == 0) return;
  // With 300 bytes the last block starts at 299 / 128 * 128 = 256. Subtracting 1 first makes 256
  // bytes give 128 and not an empty block at 256.
  int32_t p = (size - 1) / kTextBlock * kTextBlock;
  dos_lseek(handle, p, 0);
  uint8_t block[kTextBlock];
  int32_t n = dos_read(handle, block, kTextBlock);
  if (n < 0) {
    p = size;  // a block we could not read is not written over
  } else {
    // Counts p up to the Ctrl-Z: in a block starting at 256, one at index 10 gives 266.
    for (int32_t i = 0; i < n && block[i] != ctl::kCtrlZ; ++i) ++p;
  }
  dos_lseek(handle, p, 0);
}

void DosFiles::dos_close(int handle) {
  // Only handles of this layer are closed: a stray handle must not take
  // the caller's line or the terminal with it.
  if (open_.erase(handle) == 0) return;
  fs_.Close(handle);
}

void DosFiles::dos_delete(std::string_view name) {
  std::string trimmed = TrimName(name);
  if (trimmed.empty()) return;
  if (fs_.Unlink(HostPathOf(trimmed)) != 0) last_result_ = DosError(errno);
}

bool DosFiles::dos_exists(std::string_view name) {
  std::string trimmed = TrimName(name);
  if (trimmed.empty()) return false;
  struct stat st;
  return fs_.Stat(HostPathOf(trimmed), st) == 0;
}

namespace {

// The timer signal that ends a bounded lock wait; its handler does
// nothing, it is there so that the kernel's wait ends with EINTR.
int LockTimerSignal() { return SIGRTMIN + 2; }
void LockTimerFired(int) {}

// A one-shot timer that signals this thread after `ms`, deleted with the
// object; false when none could be made.
class LockTimer {
 public:
  explicit LockTimer(int32_t ms) {
    static const bool installed =
        (InstallSignalHandler(LockTimerSignal(), LockTimerFired, 0), true);
    (void)installed;
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = LockTimerSignal();
    ev._sigev_un._tid = gettid();  // sigev_notify_thread_id: glibc names it only in C
    if (timer_create(CLOCK_MONOTONIC, &ev, &timer_) != 0) return;
    armed_ = true;
    itimerspec when{};
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L + 1;
    timer_settime(timer_, 0, &when, nullptr);
  }
  ~LockTimer() {
    if (armed_) timer_delete(timer_);
  }
  LockTimer(const LockTimer&) = delete;
  LockTimer& operator=(const LockTimer&) = delete;
  bool Armed() const { return armed_; }

 private:
  timer_t timer_{};
  bool armed_ = false;
};

}  // namespace

bool DosFiles::Lock(int handle, int32_t offset, uint16_t length, bool wait, int32_t wait_ms) {
  if (length == 0) return true;
  int access = fs_.AccessMode(handle);
  int error = 0;
  if (access < 0) {
    error = DosError(errno);
  } else {
    struct flock region = {};
    region.l_type = (access & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_start = static_cast<off_t>(static_cast<uint32_t>(offset));
    region.l_len = length;
    int rc;
    if (wait && wait_ms >= 0) {
      // The wait ends the moment the region is let go, or when the timer
      // (or any other signal) interrupts it: then the region is busy.
      LockTimer timer(wait_ms);
      rc = fs_.Lock(handle, timer.Armed() ? F_OFD_SETLKW : F_OFD_SETLK, region);
      if (rc < 0 && errno == EINTR) {
        last_result_ = kLockViolation;
        return false;
      }
    } else {
      do {
        rc = fs_.Lock(handle, wait ? F_OFD_SETLKW : F_OFD_SETLK, region);
      } while (rc < 0 && errno == EINTR);
    }
    if (rc == 0) return true;
    error = LockError(errno);
  }
  last_result_ = error;
  if (error == kInvalidFunction) return true;  // no locking on this file system
  if (!IgnoredLockError(error)) Report(error, kLock);
  return false;
}

bool DosFiles::dos_lock(int handle, int32_t offset, uint16_t length) {
  return Lock(handle, offset, length, false);
}

bool DosFiles::dos_lock_wait(int handle, int32_t offset, uint16_t length) {
  return Lock(handle, offset, length, true);
}

bool DosFiles::dos_lock_wait_for(int handle, int32_t offset, uint16_t length, int32_t ms) {
  return Lock(handle, offset, length, true, std::max<int32_t>(ms, 0));
}

void DosFiles::dos_unlock(int handle, int32_t offset, uint16_t length) {
  if (length == 0) return;
  struct flock region = {};
  region.l_type = F_UNLCK;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(static_cast<uint32_t>(offset));
  region.l_len = length;
  int rc;
  do {
    rc = fs_.Lock(handle, F_OFD_SETLK, region);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return;
  int error = LockError(errno);
  last_result_ = error;
  if (!IgnoredLockError(error)) Report(error, kUnlock);
}

void DosFiles::dos_truncate(std::string_view name) {
  // Goes through dos_create, so a file that does not exist yet is made, and a failure is reported
  // there.
  int handle = dos_create(name);
  if (handle != -1) dos_close(handle);
}

bool DosFiles::dos_rename(std::string_view from, std::string_view to) {
  auto trim = [](std::string_view n) {
    while (!n.empty() && static_cast<uint8_t>(n.back()) <= 0x20) n.remove_suffix(1);
    return n;
  };
  from = trim(from);
  to = trim(to);
  if (from.empty() || to.empty()) return false;
  if (fs_.Rename(HostPathOf(from), HostPathOf(to)) != 0) {
    last_result_ = DosError(errno);
    return false;
  }
  return true;
}

std::string DosFiles::HandleName(int handle) const {
  // Also answers for closed handles; a number never opened here gives the name used last.
  auto it = names_.find(handle);
  return it != names_.end() ? it->second : current_name_;
}

// ---------------------------------------------------------------------------
// The text-file face.

TextFile::TextFile(DosFiles& files, std::string_view name, std::size_t buffer_size)
    : files_(files),
      name_(files.TrimName(name)),
      buffer_size_(std::clamp<std::size_t>(buffer_size, 1, 65535)) {}

TextFile::~TextFile() {
  // The result of the last write is lost here, so a caller who must know calls Close first.
  if (IsOpen()) Close();
}

int TextFile::OpenResult() {
  if (handle_ != -1) return 0;
  // A reported failure left -1 in last_result_ and so comes back as 65535, while a file not found
  // comes back as 2.
  return static_cast<uint16_t>(files_.LastResult());
}

int TextFile::OpenRead() {
  if (IsOpen()) Close();
  buffer_.clear();
  pos_ = 0;
  eof_ = false;
  writing_ = false;
  handle_ = files_.dos_open(name_, 0);
  return OpenResult();
}

int TextFile::OpenReadWhole() {
  const int result = OpenRead();
  if (result != 0) return result;
  // A failed read counts as the end of the data, as in Fill.
  files_.dos_read_rest(handle_, buffer_);
  eof_ = true;
  return 0;
}

int TextFile::OpenRewrite() {
  if (IsOpen()) Close();
  buffer_.clear();
  pos_ = 0;
  writing_ = true;
  handle_ = files_.dos_create(name_);
  return OpenResult();
}

int TextFile::OpenAppend() {
  if (IsOpen()) Close();
  buffer_.clear();
  pos_ = 0;
  writing_ = true;
  // Asked first because dos_create would empty an existing file, and dos_open does not make a new
  // one.
  if (files_.dos_exists(name_)) {
    // Opened for reading as well as writing, since finding the end of the text reads the last
    // block.
    handle_ = files_.dos_open(name_, 2);
    if (handle_ != -1) files_.dos_seek_text_end(handle_);
  } else {
    handle_ = files_.dos_create(name_);
  }
  return OpenResult();
}

bool TextFile::Flush() {
  if (buffer_.empty()) return true;
  files_.dos_write(handle_, reinterpret_cast<const uint8_t*>(buffer_.data()),
                   static_cast<uint16_t>(buffer_.size()));
  // Emptied even after a short write: the bytes that did not go out are not tried again, and the
  // caller only gets false.
  buffer_.clear();
  return !files_.ShortWrite();
}

bool TextFile::Write(std::string_view text) {
  if (!IsOpen() || !writing_) return false;
  bool ok = true;
  while (!text.empty()) {
    // Never zero, as a full buffer is flushed before the next round. With a size of 10 and 8 bytes
    // held, 5 more go in as 2, a flush, then 3.
    std::size_t room = buffer_size_ - buffer_.size();
    std::size_t n = std::min(room, text.size());
    buffer_.append(text.substr(0, n));
    text.remove_prefix(n);
    if (buffer_.size() >= buffer_size_ && !Flush()) ok = false;
  }
  return ok;
}

bool TextFile::Close() {
  if (!IsOpen()) return true;
  // Flushes before the handle goes, and only when writing, since after reading the buffer holds
  // input that must not be written back.
  bool ok = writing_ ? Flush() : true;
  files_.dos_close(handle_);
  handle_ = -1;
  buffer_.clear();
  pos_ = 0;
  return ok;
}

// Replaces the buffer with the next block, so it is called only when all bytes are used up.
// ReadLine asks for the quiet read; AtEnd asks for the one that reports and retries.
bool TextFile::Fill(bool plain) {
  if (eof_) return false;
  const std::size_t size = std::max(buffer_size_, kTextReadBlock);
  buffer_.resize(size);
  auto* data = reinterpret_cast<uint8_t*>(buffer_.data());
  auto count = static_cast<uint16_t>(std::min<std::size_t>(size, 65535));
  int32_t n =
      plain ? files_.dos_read_once(handle_, data, count) : files_.dos_read(handle_, data, count);
  pos_ = 0;
  if (n <= 0) {
    // A failed read counts as the end of the data.
    buffer_.clear();
    eof_ = true;
    return false;
  }
  buffer_.resize(static_cast<std::size_t>(n));
  return true;
}

std::string TextFile::ReadLine(std::size_t capacity) {
  std::string line;
  if (!IsOpen() || writing_) return std::string(1, static_cast<char>(ctl::kCtrlZ));
  ReadLineInto(&line, capacity > 0 ? capacity - 1 : 0);
  return line;
}

void TextFile::SkipLine() {
  if (IsOpen() && !writing_) ReadLineInto(nullptr, 0);
}

void TextFile::ReadLineInto(std::string* line, std::size_t limit) {
  for (;;) {
    if (pos_ >= buffer_.size() && !Fill(true)) break;
    // The run of ordinary bytes up to the next CR, LF or Ctrl-Z is taken
    // at once (as far as the capacity lets it in).
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + buffer_.size();
    const char* stop = std::find_if(begin, end, [](char c) {
      return c == '\r' || c == '\n' || static_cast<uint8_t>(c) == ctl::kCtrlZ;
    });
    if (line != nullptr && line->size() < limit)
      line->append(begin, std::min<std::size_t>(static_cast<std::size_t>(stop - begin),
                                                limit - line->size()));
    pos_ += static_cast<std::size_t>(stop - begin);
    if (stop == end) continue;
    const char c = buffer_[pos_++];
    if (c == '\r') continue;
    if (c == '\n') return;
    break;  // Ctrl-Z
  }
  // At the end of the data (or a Ctrl-Z) with nothing taken: the end mark.
  if (line != nullptr && line->empty()) line->assign(1, static_cast<char>(ctl::kCtrlZ));
}

bool TextFile::AtEnd() {
  if (!IsOpen() || writing_) return true;
  if (pos_ >= buffer_.size() && !Fill(false)) return true;
  // Looks at the next byte without taking it, so a following ReadLine still sees it.
  return static_cast<uint8_t>(buffer_[pos_]) == ctl::kCtrlZ;
}
