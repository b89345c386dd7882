// The question converter: QUESTION.TXT <-> QUESTION.DAT.
#include "converter/converter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/dos_file.h"
#include "model/question_record.h"
#include "platform/clock.h"
#include "platform/program_end.h"
#include "platform/sysop_terminal.h"
#include "terminal/console.h"

namespace {

constexpr std::string_view kTextName = "QUESTION.TXT";
constexpr std::string_view kDataName = "QUESTION.DAT";
constexpr std::string_view kBadName = "BADQUEST.TXT";

constexpr std::string_view kUnableToOpen = "Error!!! Unable to open ";
constexpr std::string_view kUnableToClose = "Error!!! Unable to close ";
constexpr std::string_view kErrorReading = "Error Reading ";
constexpr std::string_view kErrorWriting = "Error writing ";

// Lines are read into 255-character buffers (the capacity counts the
// length byte); the rest of a longer line is dropped.
constexpr std::size_t kLineCapacity = 256;
constexpr std::size_t kQuestionLimit = 64;
constexpr std::size_t kAnswerLimit = 30;
constexpr uint8_t kEndOfFile = 0x1A;

// The counts are written after their labels, at column 21.
constexpr int kCountColumn = 21;
constexpr int kWrittenRow = 5;
constexpr int kInvalidRow = 6;
// A running count goes to the screen at most once a frame (a person sees
// no more); the clock is looked at once every so many counts.
constexpr int64_t kCountFrameMs = 1000 / 60;
constexpr unsigned kCountsPerLook = 64;

// The usage notice, one value per character: the character plus an offset
// of 0x1D0 that grows by 7 with each position.
constexpr uint16_t kNoticeBase = 0x1D0;
constexpr uint16_t kNoticeStep = 7;
constexpr std::array<uint16_t, 76> kNotice = {
    0x0221, 0x024C, 0x0247, 0x025F, 0x0266, 0x0254, 0x026C, 0x0270, 0x0228, 0x0260, 0x028B,
    0x0282, 0x0297, 0x029F, 0x029B, 0x02A8, 0x02AE, 0x0267, 0x0291, 0x02C4, 0x02CA, 0x02D9,
    0x02CF, 0x02E3, 0x02EC, 0x02E4, 0x02F8, 0x02AD, 0x02C1, 0x02BB, 0x0304, 0x031E, 0x0319,
    0x0323, 0x0322, 0x0338, 0x02EC, 0x0324, 0x032F, 0x0326, 0x033B, 0x0343, 0x033F, 0x034C,
    0x0352, 0x0339, 0x0356, 0x035A, 0x0374, 0x0347, 0x0394, 0x03A7, 0x03AB, 0x03B0, 0x036A,
    0x03A2, 0x03AD, 0x03A4, 0x03B9, 0x03C1, 0x03BD, 0x03CA, 0x03D0, 0x03B7, 0x03E4, 0x03EF,
    0x03F2, 0x03C5, 0x040D, 0x0421, 0x041E, 0x03E1, 0x042A, 0x0430, 0x0439, 0x0448,
};

char NoticeChar(std::size_t i) {
  return static_cast<char>(kNotice[i] - kNoticeBase - kNoticeStep * i);
}

// A DOS handle closed when the run ends, error stops included.
class HandleGuard {
 public:
  HandleGuard(DosFiles& files, int handle) : files_(files), handle_(handle) {}
  ~HandleGuard() { Close(); }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  int get() const { return handle_; }
  void Close() {
    if (handle_ != -1) files_.dos_close(handle_);
    handle_ = -1;
  }
  void Reset(int handle) {
    Close();
    handle_ = handle;
  }

 private:
  DosFiles& files_;
  int handle_;
};

// The file a conversion makes. It is written under no name of its own (or,
// where the file system cannot do that, as "<name>.NEW") and takes its
// name only when it is whole and on the disk, so a game that starts
// meanwhile, or a run that is killed or stops on an error, finds the old
// file as it was.
class TargetFile {
 public:
  TargetFile(DosFiles& files, std::string_view name) : files_(files), name_(name) {}
  ~TargetFile() {
    if (handle_ != -1) files_.dos_close(handle_);
    if (named_ && !published_) files_.dos_delete(TempName());
  }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // False when the file may not be replaced or nothing can be created.
  bool Create() {
    // A read-only file, another user's or a directory is left alone; the
    // create this stands for is refused the same way, and reported.
    if (!files_.dos_may_replace(name_)) {
      int refused = files_.dos_create(name_);
      if (refused != -1) files_.dos_close(refused);
      return false;
    }
    handle_ = files_.dos_create_unnamed(name_);
    if (handle_ == -1) {
      handle_ = files_.dos_create(TempName());
      named_ = handle_ != -1;
    }
    return handle_ != -1;
  }
  // The bytes go to the file in blocks of many records or lines (one
  // system call each); Flush writes what is held. False on a short write.
  bool Write(std::string_view bytes) {
    held_.append(bytes);
    return held_.size() < kBlock || WriteBlocks(false);
  }
  bool Flush() { return WriteBlocks(true); }
  // Whether writing `n` more bytes sends a block to the disk.
  bool Fills(std::size_t n) const { return held_.size() + n >= kBlock; }
  // The close, after a Flush: committed, then renamed over the old file.
  bool Publish() {
    if (!files_.dos_commit(handle_)) return false;
    if (!named_) {
      files_.dos_delete(TempName());
      if (!files_.dos_link_unnamed(handle_, TempName())) return false;
      named_ = true;
    }
    files_.dos_close(handle_);
    handle_ = -1;
    published_ = files_.dos_rename(TempName(), name_);
    return published_;
  }

 private:
  // Whole blocks go out as they fill, the rest waits for more (or the
  // Flush): one write per block, never a short piece between two.
  bool WriteBlocks(bool all) {
    std::string_view bytes = held_;
    while (bytes.size() >= kBlock || (all && !bytes.empty())) {
      const std::size_t n = std::min<std::size_t>(bytes.size(), kBlock);
      files_.dos_write_block(handle_, reinterpret_cast<const uint8_t*>(bytes.data()), n);
      if (files_.ShortWrite()) return false;
      bytes.remove_prefix(n);
    }
    held_.erase(0, held_.size() - bytes.size());
    return true;
  }
  // Whole records, about 256 KiB a write.
  static constexpr std::size_t kBlock = 1380 * QuestionRecord::kSize;
  std::string TempName() const { return std::string(name_) + ".NEW"; }
  DosFiles& files_;
  std::string held_;
  std::string_view name_;
  int handle_ = -1;
  bool named_ = false;
  bool published_ = false;
};

// One six-line group of QUESTION.TXT as read.
struct QuestionGroup {
  std::string question;
  std::array<std::string, 4> answers;
  // The first character of line 6; none for an empty line, 1Ah when the
  // file ended before it.
  std::optional<uint8_t> answer;

  bool Valid() const {
    if (question.size() > kQuestionLimit) return false;
    for (const auto& a : answers)
      if (a.size() > kAnswerLimit) return false;
    return answer && *answer >= '1' && *answer <= '4';
  }
};

// A running count: its latest value and the value on the console (0 for
// none yet).
struct HeldCount {
  long value = 0;
  long drawn = 0;
};

class Converter {
 public:
  Converter(LocalConsole& console, Clock& clock, DosFiles& files, std::function<bool()> hung_up)
      : console_(console),
        clock_(clock),
        files_(files),
        hung_up_(std::move(hung_up)),
        watched_(!console.Headless() && !console.Terminal()->StreamOnly()) {}

  void TextToData();
  void DataToText();
  void ShowUsage();

 private:
  void Out(std::string_view text) { console_.Write(text); }
  void Line(std::string_view text = {}) {
    Out(text);
    Out("\r\n");
  }
  void GotoXY(int column, int row) {
    Out("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  }
  void ClearToEndOfLine() { Out("\x1b[K"); }
  void ShowInvalidLabel() {
    GotoXY(1, kInvalidRow);
    Out("Invalid questions : ");
  }
  // The count at column 21 of its row, the rest of the row cleared: one
  // write to the console.
  void ShowCount(int row, long value) {
    Out("\x1b[" + std::to_string(row) + ";" + std::to_string(kCountColumn) + "H\x1b[K" +
        std::to_string(value));
  }
  // A running count. On a screen it is drawn at most once a frame, and
  // whenever something else may be shown (a failure line of the file
  // layer, the end), so each count's last value is always drawn, with the
  // cursor after the count that changed last. A log (no terminal, or a
  // pipe or file) gets only the last values, from ShowHeldCounts.
  bool Watched() const { return watched_; }
  void ShowWritten(long value) {
    written_.value = value;
    last_row_ = kWrittenRow;
    DrawCountsWhenDue();
  }
  void ShowInvalid(long value) {
    invalid_.value = value;
    last_row_ = kInvalidRow;
    DrawCountsWhenDue();
  }
  void DrawCountsWhenDue() {
    if (!watched_ || looks_++ % kCountsPerLook != 0) return;
    const int64_t now = clock_.MonotonicMs();
    if (drawn_once_ && now - drawn_at_ < kCountFrameMs) return;
    drawn_once_ = true;
    drawn_at_ = now;
    ShowHeldCounts();
  }
  // Before a file operation that may report a failure on the screen.
  void DrawCountsOnScreen() {
    if (watched_) ShowHeldCounts();
  }
  // The counts not drawn yet at their values, where the screen's would
  // stand at this point. On a screen the one that changed last goes last
  // (drawn again if the cursor has left it), so the cursor stands after it
  // as if each count had been drawn as it came; a log gets them in the
  // order of the rows.
  void ShowHeldCounts() {
    if (watched_ && last_row_ == kWrittenRow) {
      DrawCount(invalid_, kInvalidRow, false);
      DrawCount(written_, kWrittenRow, true);
    } else {
      DrawCount(written_, kWrittenRow, false);
      DrawCount(invalid_, kInvalidRow, watched_);
    }
  }
  void DrawCount(HeldCount& count, int row, bool last) {
    if (count.value == 0) return;
    if (count.value == count.drawn && !(last && cursor_row_ != row)) return;
    if (row == kInvalidRow && count.drawn == 0) ShowInvalidLabel();
    ShowCount(row, count.value);
    count.drawn = count.value;
    cursor_row_ = row;
  }
  void Banner(std::string_view source, std::string_view target);
  [[noreturn]] void Stop(std::string_view message, std::string_view name);
  QuestionGroup ReadGroup(TextFile& text);
  std::string ReadGroupLine(TextFile& text);
  void WaitForEnter();

  LocalConsole& console_;
  Clock& clock_;
  DosFiles& files_;
  std::function<bool()> hung_up_;
  const bool watched_;
  HeldCount written_, invalid_;
  int last_row_ = 0;    // the row of the count that changed last
  int cursor_row_ = 0;  // the row of the count drawn last
  unsigned looks_ = 0;  // counts since the start, for the clock's looks
  bool drawn_once_ = false;
  int64_t drawn_at_ = 0;
};

// The error stop: end the line, two bells, the message and the file name.
void Converter::Stop(std::string_view message, std::string_view name) {
  ShowHeldCounts();
  Line();
  Out("\a\a");
  Out(message);
  Line(name);
  EndProgram(0);
}

void Converter::Banner(std::string_view source, std::string_view target) {
  Out("\x1b[2J");
  Line();
  Line();
  Out("Converting Quizzaro ");
  Out(source);
  Out(" file to ");
  Out(target);
  Line(" file");
}

// A line of a group; past the end of the file it reads as empty.
std::string Converter::ReadGroupLine(TextFile& text) {
  if (text.AtEnd()) return {};
  std::string line = text.ReadLine(kLineCapacity);
  if (line.size() == 1 && static_cast<uint8_t>(line[0]) == kEndOfFile) return {};
  return line;
}

QuestionGroup Converter::ReadGroup(TextFile& text) {
  QuestionGroup g;
  g.question = ReadGroupLine(text);
  for (auto& a : g.answers) a = ReadGroupLine(text);
  if (text.AtEnd()) {
    g.answer = kEndOfFile;
  } else {
    // Only the first character counts; the rest of the line is skipped.
    std::string line = text.ReadLine(kLineCapacity);
    if (!line.empty()) g.answer = static_cast<uint8_t>(line[0]);
  }
  return g;
}

// A line typed at the local keyboard, ended by Enter. Without a keyboard
// (no terminal, or output to a pipe or file) there is nothing to wait for;
// a hang-up of the sysop's terminal ends the wait too.
void Converter::WaitForEnter() {
  if (!Watched()) return;
  std::string typed;
  for (;;) {
    while (!console_.KeyPressed()) {
      if (hung_up_ && hung_up_()) return;
      clock_.WaitForInput(1000);
    }
    const uint8_t key = console_.ReadKey();
    if (key == 0) {  // an extended key: drop its scan code
      if (console_.KeyPressed()) console_.ReadKey();
    } else if (key == '\r') {
      Line();
      return;
    } else if (key == '\b') {
      if (!typed.empty()) {
        typed.pop_back();
        Out("\b \b");
      }
    } else if (key >= 0x20 && typed.size() < kLineCapacity - 1) {
      typed.push_back(static_cast<char>(key));
      Out(std::string_view(&typed.back(), 1));
    }
  }
}

void Converter::TextToData() {
  Banner(kTextName, kDataName);

  // The file is read once and kept: the lines are counted first (the
  // count is shown before the first record is written), then converted.
  TextFile text(files_, kTextName);
  if (text.OpenReadWhole() != 0) Stop(kUnableToOpen, kTextName);
  TargetFile data(files_, kDataName);
  if (!data.Create()) Stop(kUnableToOpen, kDataName);

  long lines = 0;
  while (!text.AtEnd()) {
    text.SkipLine();
    ++lines;
  }
  Line("Questions found   : " + std::to_string(lines / 6));

  text.Rewind();
  Line("Questions written : ");

  long n = 1;
  long bad = 0;
  std::optional<TextFile> rejected;
  while (!text.AtEnd()) {
    ShowWritten(n);
    const QuestionGroup g = ReadGroup(text);
    if (g.Valid()) {
      QuestionRecord record;
      record.question = g.question;
      for (std::size_t i = 0; i < g.answers.size(); ++i) record.answers[i] = g.answers[i];
      record.correct_answer = *g.answer;
      const auto bytes = record.Encoded();
      if (data.Fills(bytes.size())) DrawCountsOnScreen();
      if (!data.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        Stop(kErrorWriting, kDataName);
      ++n;
      continue;
    }
    DrawCountsOnScreen();
    if (bad == 0) {
      rejected.emplace(files_, kBadName);
      if (rejected->OpenRewrite() != 0) Stop(kErrorWriting, kBadName);
    }
    ++bad;
    bool ok = rejected->Write(g.question + "\r\n");
    for (const auto& a : g.answers) ok = rejected->Write(a + "\r\n") && ok;
    std::string last;
    if (g.answer) last.push_back(static_cast<char>(*g.answer));
    ok = rejected->Write(last + "\r\n") && ok;
    if (!ok) Stop(kErrorWriting, kBadName);
    ShowInvalid(bad);
  }
  ShowHeldCounts();

  if (!data.Flush()) Stop(kErrorWriting, kDataName);
  GotoXY(1, 8);
  if (!text.Close()) Stop(kUnableToClose, kTextName);
  if (!data.Publish()) Stop(kUnableToClose, kDataName);
  if (bad == 0) return;

  if (!rejected->Close()) Stop(kUnableToClose, kBadName);
  Out("Please see ");
  Line(kBadName);
  Line("Either the question, answer or correct answer line exceeds limits.");
  Line();
  Out("Press <Enter> to continue");
  WaitForEnter();
}

void Converter::DataToText() {
  Banner(kDataName, kTextName);

  HandleGuard data(files_, files_.dos_open(kDataName, 0));
  if (data.get() == -1) Stop(kUnableToOpen, kDataName);
  TargetFile text(files_, kTextName);
  if (!text.Create()) Stop(kUnableToOpen, kTextName);

  files_.dos_lseek(data.get(), 0, 2);
  if (files_.dos_position() < 0) Stop(kErrorReading, kDataName);
  // A trailing partial record is not counted and never read.
  const long count = files_.dos_position() / static_cast<long>(QuestionRecord::kSize);
  Line("Questions found   : " + std::to_string(count));

  data.Reset(files_.dos_open(kDataName, 0));
  if (data.get() == -1) Stop(kUnableToOpen, kDataName);
  Line("Questions written : ");

  // Records are read many at a time; a block that comes back short stops
  // the run at its first missing record.
  constexpr long kRecordsPerRead = 64 * 1024 / QuestionRecord::kSize;
  std::vector<uint8_t> block(kRecordsPerRead * QuestionRecord::kSize);
  long in_block = 0, next = 0;
  bool short_read = false;
  for (long n = 1; n <= count; ++n) {
    ShowWritten(n);
    if (next == in_block) {
      if (short_read) Stop(kErrorReading, kDataName);
      DrawCountsOnScreen();
      const long want = std::min(kRecordsPerRead, count - n + 1);
      const auto size = static_cast<int32_t>(want * QuestionRecord::kSize);
      const int32_t got = files_.dos_read(data.get(), block.data(), static_cast<uint16_t>(size));
      short_read = got != size;
      in_block = got < 0 ? 0 : got / static_cast<long>(QuestionRecord::kSize);
      next = 0;
      if (in_block == 0) Stop(kErrorReading, kDataName);
    }
    const QuestionRecord record =
        QuestionRecord::Decode(block.data() + next++ * QuestionRecord::kSize);
    std::array<std::string, 6> lines;
    lines[0] = record.question.str() + "\r\n";
    for (std::size_t i = 0; i < record.answers.size(); ++i)
      lines[i + 1] = record.answers[i].str() + "\r\n";
    lines[5] = std::string(1, static_cast<char>(record.correct_answer)) + "\r\n";
    std::size_t size = 0;
    for (const auto& l : lines) size += l.size();
    if (text.Fills(size)) DrawCountsOnScreen();
    // Every line is handed over, even after a write of the record failed.
    bool ok = true;
    for (const auto& l : lines) ok = text.Write(l) && ok;
    if (!ok) Stop(kErrorWriting, kTextName);
  }
  DrawCountsOnScreen();
  if (!text.Flush()) Stop(kErrorWriting, kTextName);
  ShowHeldCounts();

  GotoXY(1, 8);
  data.Close();
  if (!text.Publish()) Stop(kUnableToClose, kTextName);
}

void Converter::ShowUsage() {
  Out("\x1b[2J");
  Line();
  Line();
  Line("The correct format is:   ZORBCONV /x");
  Line(std::string(35, ' ') + "\xB3");
  Line("Convert .Txt to .Dat, x = D" + std::string(8, '\xC4') + "\xB4");
  Line("Convert .Dat to .Txt, x = T" + std::string(8, '\xC4') + "\xD9");
  Line();
  for (std::size_t i = 0; i < kNotice.size(); ++i) {
    const char c = NoticeChar(i);
    Out(std::string_view(&c, 1));
  }
  Line();
}

}  // namespace

std::string UsageNotice() {
  std::string notice;
  for (std::size_t i = 0; i < kNotice.size(); ++i) notice.push_back(NoticeChar(i));
  return notice;
}

int RunConverter(LocalConsole& console, Clock& clock, DosFiles& files,
                 const std::vector<std::string>& args, std::function<bool()> hung_up) {
  Converter converter(console, clock, files, std::move(hung_up));
  try {
    const std::string arg = args.size() == 1 ? args[0] : std::string();
    if (arg == "/D" || arg == "/d") {
      converter.TextToData();
    } else if (arg == "/T" || arg == "/t") {
      converter.DataToText();
    } else {
      converter.ShowUsage();
    }
  } catch (const ProgramEnd&) {
    // Every end of the converter, error stops included, exits with 0.
  }
  return 0;
}
