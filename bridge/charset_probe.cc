#include "bridge/charset_probe.h"

#include "serial/line_device.h"

namespace {

// e with acute: one character in UTF-8, two (a box piece and a sign) in
// CP437, and one column wide everywhere.
constexpr std::string_view kTwoByteCharacter = "\xC3\xA9";
// Where the character ends: the column a UTF-8 terminal reports.
constexpr int kUtf8Column = 2;
// CR, the character and the request, then the wipe, sent in one piece:
// the terminal answers the request where it stands in the stream. The
// blanks cover the most any terminal draws of it: the two CP437
// characters, and ESC and "[6n" on a terminal without ANSI.
constexpr std::string_view kRequest = "\x1B[6n";
constexpr int kWipe = 6;
// Digits a report's number may have.
constexpr std::size_t kMaxDigits = 5;

class DeviceLine : public ProbeLine {
 public:
  DeviceLine(LineDevice& d, const std::function<std::string(std::string_view)>& filter)
      : d_(d), filter_(filter) {}
  bool Receive(std::string& data) override {
    std::string raw;
    bool alive = d_.ReadAvailable(raw) != LineDevice::ReadResult::kGone;
    data += filter_ ? filter_(raw) : raw;
    d_.Flush();
    return alive && !d_.Gone();
  }
  void Send(std::string_view text) override {
    d_.Queue(text.data(), text.size());
    d_.Flush();
  }

 private:
  LineDevice& d_;
  const std::function<std::string(std::string_view)>& filter_;
};

}  // namespace

std::string CharsetProbeText() {
  return "\r" + std::string(kTwoByteCharacter) + std::string(kRequest) + "\r" +
         std::string(kWipe, ' ') + "\r";
}

void PositionReportScanner::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (column_) {
      typed_ += c;
      continue;
    }
    if (partial_.empty()) {
      if (c == '\x1B') {
        partial_ = c;
      } else {
        typed_ += c;
      }
      continue;
    }
    // ESC '[' row ';' column 'R', the numbers of 1 to kMaxDigits digits.
    const std::size_t semi = partial_.find(';');
    const bool digit = c >= '0' && c <= '9';
    bool fits;
    if (partial_.size() == 1) {
      fits = c == '[';
    } else if (semi == std::string::npos) {
      fits = (digit && partial_.size() < 2 + kMaxDigits) || (c == ';' && partial_.size() > 2);
    } else {
      const std::size_t column_digits = partial_.size() - semi - 1;
      fits = (digit && column_digits < kMaxDigits) || (c == 'R' && column_digits > 0);
    }
    if (!fits) {
      // Not a report (an arrow key, say): the caller's typing.
      typed_ += partial_;
      partial_.clear();
      if (c == '\x1B') {
        partial_ = c;
      } else {
        typed_ += c;
      }
      continue;
    }
    if (c == 'R') {
      column_ = std::stoi(partial_.substr(semi + 1));
      partial_.clear();
      continue;
    }
    partial_ += c;
  }
}

std::string PositionReportScanner::TakeTyped() {
  typed_ += partial_;
  partial_.clear();
  std::string out;
  out.swap(typed_);
  return out;
}

CharsetAnswer ProbeCharset(ProbeLine& line, Clock& clock, int32_t wait_ms) {
  CharsetAnswer answer;
  PositionReportScanner scanner;
  line.Send(CharsetProbeText());
  const int64_t deadline = clock.MonotonicMs() + wait_ms;
  for (;;) {
    std::string data;
    const bool alive = line.Receive(data);
    scanner.Feed(data);
    if (!alive) {
      answer.gone = true;
      break;
    }
    if (scanner.Column()) break;
    const int64_t left = deadline - clock.MonotonicMs();
    if (left <= 0) break;
    clock.WaitForInput(static_cast<int32_t>(left));
  }
  answer.column = scanner.Column();
  answer.utf8 = answer.column == kUtf8Column;
  answer.typed = scanner.TakeTyped();
  return answer;
}

CharsetAnswer ProbeCharsetOn(LineDevice& device, Clock& clock, int32_t wait_ms,
                             const std::function<std::string(std::string_view)>& filter) {
  DeviceLine line(device, filter);
  return ProbeCharset(line, clock, wait_ms);
}

std::string CharsetNote(const CharsetAnswer& answer) {
  if (!answer.column) return "no answer to the character-set probe: CP437";
  return "the terminal put a two-byte character's end at column " + std::to_string(*answer.column) +
         ": " + (answer.utf8 ? "UTF-8" : "CP437");
}
