/*
 * Turns a caller's raw bytes into a name and returns the text to send back instead of writing it.
 * Feed collects and echoes the typing, and an Enter hands the buffer to TakeAnswer, which accepts
 * a name, asks again or ends the prompt. Once the state has left kAsking, neither more bytes nor
 * TimeUp change it.
 */
#include "bridge/name_prompt.h"

#include "model/ascii.h"

namespace {

constexpr int kNameTries = 3;
constexpr const char kQuestion[] = "\r\nWhat is your name? ";

std::string Squeezed(const std::string& typed) {
  std::string out;
  for (char c : typed) {
    // Drops leading blanks and folds runs: "  jane   doe " leaves the loop as "JANE DOE ", and the
    // last blank is popped below.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += UpperAscii(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.substr(0, kNameCapacity);
}

}  // namespace

NamePrompt::NamePrompt(int node, int64_t start_ms)
    : node_(node), deadline_ms_(start_ms + kNamePromptTimeoutMs) {}

std::string NamePrompt::Greeting() const {
  return "\r\nQuizzaro, node " + std::to_string(node_) + "\r\n" + kQuestion;
}

std::string NamePrompt::Feed(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (state_ != State::kAsking) break;
    const auto b = static_cast<uint8_t>(c);
    // The flag outlives the call, so an LF that comes in a later Feed than its CR does not count
    // as an empty answer.
    if (after_cr_) {
      after_cr_ = false;
      if (b == '\n' || b == 0) continue;
    }
    if (in_escape_) {
      // An ESC sequence (an arrow key) ends with its final letter.
      if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '~') in_escape_ = false;
      continue;
    }
    if (b == 0x1B) {
      in_escape_ = true;
    } else if (b == '\r' || b == '\n') {
      after_cr_ = b == '\r';
      out += TakeAnswer();
      break;  // what follows an Enter is not the prompt's
    } else if (b == 0x08 || b == 0x7F) {
      if (!typed_.empty()) {
        typed_.pop_back();
        out += "\b \b";
      }
    } else if (b >= 0x20 && b < 0x7F && static_cast<int>(typed_.size()) < kNameCapacity) {
      typed_ += c;
      out += c;
    }
  }
  return out;
}

std::string NamePrompt::TakeAnswer() {
  name_ = Squeezed(typed_);
  typed_.clear();
  in_escape_ = false;
  if (!name_.empty()) {
    state_ = State::kNamed;
    return "\r\n";
  }
  // Only empty answers count: the first two ask again, the third makes 3 < 3 false and ends the
  // prompt.
  if (++tries_ < kNameTries) return std::string("\r\n") + kQuestion;
  state_ = State::kEnded;
  return "\r\n\r\nGoodbye.\r\n";
}

std::string NamePrompt::TimeUp() {
  if (state_ != State::kAsking) return {};
  state_ = State::kEnded;
  return "\r\nNo answer; goodbye.\r\n";
}
