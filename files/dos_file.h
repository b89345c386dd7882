// The door's thin file layer: DOS-style handle operations with retries and
// one-line failure reports, over POSIX descriptors. DOS names are mapped to
// host paths (platform/dos_path.h). The layer never ends the program: it
// answers -1 or a flag and the callers decide.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class Clock;

class DosFiles {
 public:
  // `report` receives each failure line (without a line end); the owner
  // routes it to the local screen or, while it is open, the capture file.
  DosFiles(Clock& clock, std::function<void(std::string_view)> report);

  // RETRY_COUNT as read at start-up (unset, empty, not a number or 0: 5).
  void SetRetryCount(int16_t n);
  static int16_t RetryCountFromEnv(const char* value);

  int dos_open(std::string_view name, int mode);  // mode 0 read, 2 read/write
  int dos_create(std::string_view name);
  int32_t dos_read(int handle, uint8_t* buffer, uint16_t count);
  void dos_write(int handle, const uint8_t* buffer, uint16_t count);
  void dos_lseek(int handle, int32_t offset, int method);
  void dos_rseek(int handle, uint16_t record, uint16_t size, int method);
  int32_t dos_position() const { return position_; }
  void dos_seek_text_end(int handle);
  void dos_close(int handle);
  void dos_delete(std::string_view name);
  bool dos_exists(std::string_view name);
  bool dos_lock(int handle, int32_t offset, uint16_t length);
  void dos_unlock(int handle, int32_t offset, uint16_t length);
  void dos_truncate(std::string_view name);
  // Rename within the file layer's name mapping (used for EVENT.SYS).
  bool dos_rename(std::string_view from, std::string_view to);

  const std::string& CurrentName() const { return current_name_; }
  // The name remembered under a handle 2..10, else the current name.
  std::string HandleName(int handle) const;
  int32_t LastResult() const { return last_result_; }
  int LastError() const { return last_error_; }
  bool ShortWrite() const { return short_write_; }

 private:
  std::string Trim(std::string_view name);
  void Report(int error, int operation);

  Clock& clock_;
  std::function<void(std::string_view)> report_;
  int16_t retries_ = 5;
  std::string current_name_;
  std::map<int, std::string> names_;
  int32_t last_result_ = 0;
  int32_t position_ = 0;
  int last_error_ = 0;
  bool short_write_ = false;
};

// The text-file face: line-oriented reading and writing over DosFiles.
class TextFile {
 public:
  TextFile(DosFiles& files, std::string_view name, std::size_t buffer_size = 128);
  ~TextFile();
  // Results are 0 on success, else the last DOS result (2: not found).
  int OpenRead();
  int OpenRewrite();
  int OpenAppend();
  bool Write(std::string_view text);  // false after a short write
  bool Close();                       // flushes; false after a short write
  // ReadTextLine: one line (CR skipped, LF ends, Ctrl-Z ends the data) of at
  // most capacity-1 bytes; at the end of the data the one character 1Ah.
  std::string ReadLine(std::size_t capacity = 256);
  bool AtEnd();
  bool IsOpen() const { return handle_ != -1; }
  int Handle() const { return handle_; }

 private:
  bool Fill();
  bool Flush();
  DosFiles& files_;
  std::string name_;
  std::size_t buffer_size_;
  std::string buffer_;
  std::size_t pos_ = 0;
  int handle_ = -1;
  bool writing_ = false;
  bool eof_ = false;
  bool failed_ = false;
};
