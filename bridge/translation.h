// The caller's terminal speaks UTF-8, the door CP437: the door's output
// becomes UTF-8 (box drawings and all), the caller's keys become CP437
// again. Bytes below 80h pass as they are both ways, so control sequences
// are untouched. A key that is not UTF-8 at all is taken for the CP437 byte
// it is; a character CP437 has no form for is dropped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class CallerTranslation {
 public:
  using LineFilter = std::function<std::string(std::string_view)>;
  // `line_filter` takes what is not the caller's typing out of the line's
  // bytes before they are translated (see FromLine).
  explicit CallerTranslation(bool utf8, LineFilter line_filter = nullptr)
      : utf8_(utf8), line_filter_(std::move(line_filter)) {}

  bool Utf8() const { return utf8_; }
  // Keys from the caller, for the door. A character cut between two reads
  // is kept until the rest arrives.
  std::string FromCaller(std::string_view bytes);
  // Bytes as read from the line: through the line's filter, then FromCaller.
  std::string FromLine(std::string_view bytes) {
    return FromCaller(line_filter_ ? line_filter_(bytes) : std::string(bytes));
  }
  // Output of the door, for the caller.
  std::string FromDoor(std::string_view bytes) const;

 private:
  void FlushPending(std::string& out);
  bool utf8_;
  LineFilter line_filter_;
  std::string pending_;  // the start of a UTF-8 character
  std::size_t expected_ = 0;
};
