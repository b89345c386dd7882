/*
 * Reads, writes, sizes and replaces files through DosFiles handles. Replacement goes in two steps:
 * the StagedFile constructor writes and commits the content ahead of time where an unnamed file
 * can be had, and Publish gives it a temporary name and renames that over the target. ReplaceFile
 * runs both steps back to back.
 */
#include "game/game_files.h"

#include <algorithm>

#include "files/dos_file.h"
#include "game/game_session.h"
#include "terminal/session.h"

bool FileExists(DosFiles& files, std::string_view name) {
  int h = files.dos_open(name, 2);
  if (h == -1) return false;
  files.dos_close(h);
  return true;
}

int32_t ReadBytes(DosFiles& files, int handle, uint8_t* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    // The request length is 16 bits wide, so large counts go in pieces of at most 0x8000: 70000
    // bytes take 32768, 32768 and 4464.
    auto chunk = static_cast<uint16_t>(std::min<int32_t>(count - done, 0x8000));
    int32_t n = files.dos_read(handle, buffer + done, chunk);
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool WriteBytes(DosFiles& files, int handle, const uint8_t* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    auto chunk = static_cast<uint16_t>(std::min<int32_t>(count - done, 0x8000));
    files.dos_write(handle, buffer + done, chunk);
    if (files.ShortWrite()) return false;
    done += chunk;
  }
  return true;
}

int32_t FileSize(DosFiles& files, int handle) {
  // Moves the file position to the end, so a caller must SeekTo before it reads or writes
  // elsewhere.
  files.dos_lseek(handle, 0, 2);
  return files.dos_position();
}

bool SeekTo(DosFiles& files, int handle, int32_t offset) {
  files.dos_lseek(handle, offset, 0);
  return files.dos_position() == offset;
}

StagedFile::StagedFile(GameSession& game, std::string_view name, std::string_view content)
    : game_(game), name_(game.Path(name)), content_(content) {
  DosFiles& files = game.s.files;
  handle_ = files.dos_create_unnamed(name_);
  // ok_ stays true here: having no unnamed file is not a failure, it sends Publish down its
  // named-file branch.
  if (handle_ == -1) return;
  ok_ = WriteBytes(files, handle_, reinterpret_cast<const uint8_t*>(content_.data()),
                   static_cast<int32_t>(content_.size())) &&
        files.dos_commit(handle_);
}

StagedFile::~StagedFile() {
  // An unnamed file that was never put in place vanishes with its handle.
  if (handle_ != -1) game_.s.files.dos_close(handle_);
}

bool StagedFile::Publish() {
  DosFiles& files = game_.s.files;
  if (!ok_ || !files.dos_may_replace(name_)) return false;
  std::string temp_name = name_ + ".NEW";
  // Left by a node that was stopped for good between its link and rename.
  files.dos_delete(temp_name);
  bool ok;
  if (handle_ != -1) {
    ok = files.dos_link_unnamed(handle_, temp_name);
  } else {
    int h = files.dos_create(temp_name);
    if (h == -1) return false;
    ok = WriteBytes(files, h, reinterpret_cast<const uint8_t*>(content_.data()),
                    static_cast<int32_t>(content_.size())) &&
         files.dos_commit(h);
    files.dos_close(h);
  }
  // Reached with ok true only after the content is committed, so the name never points at
  // unfinished data.
  if (ok) ok = files.dos_rename(temp_name, name_);
  if (!ok) files.dos_delete(temp_name);
  return ok;
}

bool ReplaceFile(GameSession& game, std::string_view name, std::string_view content) {
  StagedFile staged(game, name, content);
  return staged.Publish();
}

int32_t RecordCount(DosFiles& files, std::string_view name, int32_t record_size) {
  int h = files.dos_open(name, 0);
  if (h == -1) return -1;
  int32_t size = FileSize(files, h);
  files.dos_close(h);
  if (size < 0) return -1;
  // Integer division drops a partial tail: 250 bytes at 100 each give 2. record_size must not be
  // zero.
  return size / record_size;
}
