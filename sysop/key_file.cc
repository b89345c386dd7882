/*
 * Hands out keys from a buffer that KeyWaiting refills, so merely asking for a key may read the
 * disk or close the file at its end.
 */
#include "sysop/key_file.h"

#include "files/dos_file.h"

namespace {

constexpr int kDiskReadError = 100;
constexpr std::size_t kKeyFileChunk = 512;

}  // namespace

bool KeyFile::Open(const std::string& name) {
  Close();
  if (name.empty() || !s_.files.dos_exists(name)) return false;
  handle_ = s_.files.dos_open(name, 0);
  return handle_ != -1;
}

void KeyFile::Close() {
  if (handle_ != -1) s_.files.dos_close(handle_);
  handle_ = -1;
  buffer_.clear();
  pos_ = 0;
}

bool KeyFile::KeyWaiting() {
  if (pos_ < buffer_.size()) return true;
  if (handle_ == -1) return false;
  buffer_.assign(kKeyFileChunk, '\0');
  int32_t n = s_.files.dos_read(handle_, reinterpret_cast<uint8_t*>(buffer_.data()),
                                static_cast<uint16_t>(kKeyFileChunk));
  if (n <= 0) {
    // Closing first leaves the handle released whatever the error call does.
    Close();
    if (n < 0) s_.guards->RuntimeError(kDiskReadError);
    return false;
  }
  buffer_.resize(static_cast<std::size_t>(n));
  pos_ = 0;
  return true;
}

uint8_t KeyFile::TakeKey() {
  // Zero also means no key here; KeyWaiting tells it from a zero byte.
  if (!KeyWaiting()) return 0;
  return static_cast<uint8_t>(buffer_[pos_++]);
}
