/*
 * Reads a text file one line at a time and turns lines into text, numbers or flags. After
 * OpenLines, each reader goes through ReadRawLine, which takes one line from the file, counts it
 * and cuts it to length. At the end of the file, or with none open, it gives the end marker, which
 * the number readers turn into 0 and ReadFlag into false.
 */
#include "terminal/line_reader.h"

#include "files/dos_file.h"
#include "model/ascii.h"
#include "model/counted_string.h"
#include "terminal/helpers.h"
#include "terminal/session.h"

namespace {

constexpr std::size_t kBufferSize = 8704;
constexpr std::size_t kNameCapacity = 50;
constexpr std::size_t kReadCapacity = 256;
constexpr int kErrorFileNotOpen = 103;
constexpr int kErrorRange = 201;
const std::string kEndMarker(1, '\x1A');

// A signed decimal number after leading blanks, nothing after it; else
// nothing.
std::optional<int64_t> NumberValue(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::optional<int64_t> value = DecimalValue(text);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

}  // namespace

LineReader::LineReader(Session& s) : s_(s) {}

LineReader::~LineReader() = default;

bool LineReader::OpenLines(std::string_view name) {
  if (name.empty()) return false;
  // A file still open is logged under its old name and closed, and the new one is opened all the
  // same.
  if (file_ && file_->IsOpen()) {
    s_.log->LogMessage("?READBAS: openfile " + Cut(name, kNameCapacity) + " during " + name_ + "!",
                       true);
    CloseLines();
  }
  name_ = Cut(name, kNameCapacity);
  lines_read_ = 0;
  // The full name is opened; the cut copy serves the log. After a failed open, file_ stays set but
  // not open, so a read raises kErrorFileNotOpen.
  file_ = std::make_unique<TextFile>(s_.files, name, kBufferSize);
  return file_->OpenRead() == 0;
}

bool LineReader::AtEndOfLines() { return !file_ || file_->AtEnd(); }

void LineReader::CloseLines() {
  if (file_) file_->Close();
  file_.reset();
}

std::string LineReader::ReadRawLine(int max) {
  if (!file_ || !file_->IsOpen()) {
    s_.guards->RuntimeError(kErrorFileNotOpen);
    return kEndMarker;
  }
  std::string line = file_->ReadLine(kReadCapacity);
  // The marker is returned before the count, so lines_read_ holds real lines only.
  if (line == kEndMarker) return line;
  ++lines_read_;
  // `max` is one more than the characters kept: 10 keeps nine, and 1 or less keeps none.
  return Cut(line, max > 1 ? static_cast<std::size_t>(max - 1) : 0);
}

std::string LineReader::ReadLine(int max) {
  std::string line = ReadRawLine(max);
  if (line == kEndMarker) return line;
  TrimLeft(line);
  std::size_t comment = line.find(comment_);
  // Blanks at the end are trimmed only when a comment was cut off.
  if (comment != std::string::npos) {
    line.erase(comment);
    TrimRight(line);
  }
  return line;
}

int16_t LineReader::ReadInt() {
  auto value = NumberValue(ReadRawLine(10));
  if (!value) return 0;
  // 40000 raises the range error; a blank line or one that is no number gives 0 quietly.
  if (*value < -32768 || *value > 32767) {
    s_.guards->RuntimeError(kErrorRange);
    return 0;
  }
  return static_cast<int16_t>(*value);
}

int32_t LineReader::ReadLong() {
  // Nine characters hold no value beyond 32 bits.
  auto value = NumberValue(ReadRawLine(10));
  return value ? static_cast<int32_t>(*value) : 0;
}

bool LineReader::ReadFlag() {
  std::string line = ReadRawLine(kReadCapacity);
  // Only the first character counts, and blanks are not skipped: "-1" and "Yes" are true, "y" and
  // " Y" false.
  return !line.empty() && (line.front() == '-' || line.front() == 'Y');
}

void LineReader::ReadHeapText(std::optional<std::string>& ref) { StoreText(ref, ReadRawLine(255)); }

void LineReader::SkipLine() { ReadRawLine(kReadCapacity); }

void LineReader::SkipLines(int n) {
  for (int i = 0; i < n; ++i) SkipLine();
}
