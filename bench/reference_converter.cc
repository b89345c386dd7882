// The benchmarks' reference for zorbconv /D: the same records from the same
// QUESTION.TXT of the current directory, with one read and one write, and on
// the screen only the two counts at the end. Groups over the limits are
// left out (the benchmark's file has none). No retries, no reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "model/question_record.h"

namespace {

// The next line: CR dropped, LF ends it, at most 255 bytes kept.
std::string_view NextLine(std::string_view& text, std::string& scratch) {
  const std::size_t lf = text.find('\n');
  std::string_view line = text.substr(0, lf);
  text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  if (line.find('\r') != std::string_view::npos) {
    scratch.clear();
    for (char c : line)
      if (c != '\r') scratch.push_back(c);
    line = scratch;
  }
  return line.substr(0, 255);
}

}  // namespace

int main() {
  const int in = open("QUESTION.TXT", O_RDONLY);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0) return 1;
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (read(in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  close(in);

  std::string_view rest = text;
  std::vector<uint8_t> records;
  records.reserve(text.size() / 6 / 20 * QuestionRecord::kSize + QuestionRecord::kSize);
  std::string scratch;
  long found = 0, written = 0;
  while (!rest.empty()) {
    std::string lines[6];
    for (auto& l : lines) l = std::string(NextLine(rest, scratch));
    ++found;
    bool valid =
        lines[0].size() <= 64 && !lines[5].empty() && lines[5][0] >= '1' && lines[5][0] <= '4';
    for (int i = 1; i <= 4; ++i) valid = valid && lines[i].size() <= 30;
    if (!valid) continue;
    QuestionRecord r;
    r.question = lines[0];
    for (int i = 0; i < 4; ++i) r.answers[static_cast<std::size_t>(i)] = lines[i + 1];
    r.correct_answer = static_cast<uint8_t>(lines[5][0]);
    records.resize(records.size() + QuestionRecord::kSize);
    r.Encode(records.data() + records.size() - QuestionRecord::kSize);
    ++written;
  }
  const int out = open("QUESTION.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || write(out, records.data(), records.size()) != static_cast<ssize_t>(records.size()))
    return 1;
  close(out);
  std::printf("Questions found   : %ld\r\nQuestions written : %ld\r\n", found, written);
  return 0;
}
