// Small record-file helpers of the game over the door's file layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class DosFiles;
struct GameSession;

// True when the file can be opened for reading and writing; it is closed
// again at once.
bool FileExists(DosFiles& files, std::string_view name);

// Reads up to `count` bytes; the number read (short at the end of the
// file), or -1 on a failure.
int32_t ReadBytes(DosFiles& files, int handle, uint8_t* buffer, int32_t count);
// Writes all `count` bytes; false on a failure or a short write.
bool WriteBytes(DosFiles& files, int handle, const uint8_t* buffer, int32_t count);
// The size of an open file, or -1.
int32_t FileSize(DosFiles& files, int handle);
// Positions an open file at a byte offset; false on a failure.
bool SeekTo(DosFiles& files, int handle, int32_t offset);

// The new text of a shared file, made ready outside the exclusive section
// that puts it in place: written to an unnamed file beside the old one and
// committed to the disk, so that the section itself only renames. Where the
// file system has no unnamed files, Publish writes "<name>.NEW", commits it
// and renames it, all inside the section.
class StagedFile {
 public:
  StagedFile(GameSession& game, std::string_view name, std::string_view content);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // False when the text could not be written or committed.
  bool Ok() const { return ok_; }
  // Inside the section: the new text replaces the file, whole. A file this
  // process may not write (read-only, another user's) is left alone and
  // the answer is false; so is the old file after any other failure.
  bool Publish();

 private:
  GameSession& game_;
  std::string name_;
  std::string content_;
  int handle_ = -1;  // the unnamed file, when there is one
  bool ok_ = true;
};

// Replaces the file `name` by `content` so that no reader ever sees a part
// of it (a StagedFile published at once). A failure at any point leaves the
// old file as it was.
bool ReplaceFile(GameSession& game, std::string_view name, std::string_view content);

// Records of `record_size` bytes in the named file, without the partial
// last record; -1 when it cannot be opened or sized.
int32_t RecordCount(DosFiles& files, std::string_view name, int32_t record_size);
