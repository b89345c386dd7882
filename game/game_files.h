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

// Replaces the file `name` by `content` so that no reader ever sees a part
// of it: the new text goes to "<name>.NEW" in the same directory, reaches
// the disk, and is renamed over the old file. A failure at any point leaves
// the old file as it was.
bool ReplaceFile(GameSession& game, std::string_view name, std::string_view content);

// Records of `record_size` bytes in the named file, without the partial
// last record; -1 when it cannot be opened or sized.
int32_t RecordCount(DosFiles& files, std::string_view name, int32_t record_size);
