// The line reader for configuration files such as PCBOARD.DAT: one text
// file at a time, read line by line through the file layer with a large
// buffer, with numbers, flags and comment-free lines taken from the lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct Session;
class TextFile;

class LineReader {
 public:
  explicit LineReader(Session& s);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens the named file for reading; false when it cannot be opened (an
  // empty name fails without trying). A file still open is closed first,
  // after a "?READBAS: openfile ..." log message.
  bool OpenLines(std::string_view name);
  bool AtEndOfLines();
  void CloseLines();

  // The next line cut to max-1 characters; at the end of the file the one
  // character 1Ah instead.
  std::string ReadRawLine(int max);
  // ReadRawLine, then (unless it is the 1Ah marker) leading blanks removed
  // and, when the comment character occurs, the line cut before it and its
  // trailing blanks removed.
  std::string ReadLine(int max);
  // A signed decimal number after leading blanks (9 characters); anything
  // else is 0. A value outside 16 bits is a range error.
  int16_t ReadInt();
  int32_t ReadLong();
  // True when the line starts with "-" or "Y" ("-1" is PCBoard's true).
  bool ReadFlag();
  void ReadHeapText(std::optional<std::string>& ref);
  void SkipLine();
  void SkipLines(int n);

  int LinesRead() const { return lines_read_; }
  char CommentChar() const { return comment_; }
  void SetCommentChar(char c) { comment_ = c; }

 private:
  Session& s_;
  std::unique_ptr<TextFile> file_;
  std::string name_;  // for messages: at most 50 characters
  int lines_read_ = 0;
  char comment_ = '#';
};
