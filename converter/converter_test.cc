/*
 * Runs the converter end to end against question files and checks what it leaves on the screen and
 * on disk. Most cases write the input with Put, call Run, then read the result back through Row,
 * Get or Records, in a temporary directory that becomes the current one, because the converter
 * uses fixed file names. Each run builds a new console, so Row and Dump show the latest run, while
 * files and collected reports carry over within a test. A run that sets a group aside waits for
 * Enter, so such a test scripts the key, sets the hang-up flag or gives no keyboard. The last
 * cases use a disk in memory with planned failures to pin where an error line lands.
 */
#include "converter/converter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/dos_file.h"
#include "model/question_record.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "terminal/console.h"
#include "tests/fixtures/fake_files.h"
#include "tests/fixtures/fakes.h"
#include "tests/fixtures/support.h"

namespace fs = std::filesystem;

namespace {

using fixture::FakeSysopTerminal;

// Six lines of one question, each ended by CR LF.
std::string Group(const std::string& q, const std::string& a1, const std::string& a2,
                  const std::string& a3, const std::string& a4, const std::string& correct) {
  // Serves for input and for expected output alike: a caller passes the shortened sixth line to
  // get the text expected in BADQUEST.TXT.
  return q + "\r\n" + a1 + "\r\n" + a2 + "\r\n" + a3 + "\r\n" + a4 + "\r\n" + correct + "\r\n";
}

// Runs the converter in a fresh temporary directory, on a console whose
// keyboard is scripted and whose clock is virtual.
class ConverterTest : public ::testing::Test {
 protected:
  // Builds a new console for the run and keeps it afterwards, so that the screen can still be
  // read. Failures from the file layer go to reports_ and not to the screen, which lets a test
  // tell them from the converter's own error lines. With headless there is no terminal behind the
  // console at all.
  int Run(const std::vector<std::string>& args, bool headless = false) {
    console_ = std::make_unique<LocalConsole>(headless ? nullptr : &terminal_);
    console_->Init(false, 25);
    DosFiles files(clock_, [this](std::string_view line) { reports_.emplace_back(line); });
    return RunConverter(*console_, clock_, files, args, [this] { return hung_up_; });
  }

  // Runs on a disk in memory whose failures the file layer reports on the
  // screen, as the program's own do.
  int RunOnDisk(const std::vector<std::string>& args, fixture::FakeFiles& disk) {
    // The console must exist before the run, since the report callback below writes through
    // console_ at whatever place the cursor then has. That place is what the stop cases check.
    console_ = std::make_unique<LocalConsole>(&terminal_);
    console_->Init(false, 25);
    DosFiles files(
        clock_,
        [this](std::string_view line) {
          console_->Write(line);
          console_->Write("\r\n");
        },
        FileSettings{.retry_count = 5, .drives = {}, .file_system = &disk});
    return RunConverter(*console_, clock_, files, args, [this] { return hung_up_; });
  }

  // A screen row without its trailing blanks.
  std::string Row(int row) const {
    std::string text = console_->Screen().RowText(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased and the result is an empty string.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::string Dump() const { return console_->Screen().Dump(); }

  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& name) {
    // A file that cannot be opened reads as an empty string, the same as an empty file. Where the
    // difference matters the tests ask fs::exists as well.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<QuestionRecord> Records() {
    const std::string bytes = Get("QUESTION.DAT");
    std::vector<QuestionRecord> out;
    // Steps over whole records only. With 430 bytes and 190 to a record it decodes at 0 and 190,
    // then stops at 380 because 570 is past the end.
    for (std::size_t at = 0; at + QuestionRecord::kSize <= bytes.size();
         at += QuestionRecord::kSize)
      out.push_back(QuestionRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    return out;
  }

  // The order of these members matters: the directory must exist before it becomes the current
  // one, and the terminal takes the clock. Destruction runs the other way, so the console goes
  // before the terminal it points to and in_dir_ before the directory itself.
  fixture::TempDir dir_{"zorbconv"};
  fixture::CurrentDir in_dir_{dir_.Path()};
  VirtualClock clock_;
  FakeSysopTerminal terminal_{clock_};
  std::unique_ptr<LocalConsole> console_;
  std::vector<std::string> reports_;
  bool hung_up_ = false;  // the sysop's terminal has gone
};

// Pins the screen rows and the exact byte layout of the record file, so a change to either shows
// up here.
TEST_F(ConverterTest, TextToDataWritesRecordsAndShowsTheCounts) {
  Put("QUESTION.TXT", Group("Which planet is red?", "Venus", "Mars", "Jupiter", "Pluto", "2") +
                          Group("2+2?", "3", "4", "5", "22", "2"));
  EXPECT_EQ(Run({"/D"}), 0);

  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "Converting Quizzaro QUESTION.TXT file to QUESTION.DAT file") << Dump();
  EXPECT_EQ(Row(4), "Questions found   : 2");
  EXPECT_EQ(Row(5), "Questions written : 2");
  EXPECT_EQ(Row(6), "");
  EXPECT_EQ(console_->WhereY(), 8);

  const std::string dat = Get("QUESTION.DAT");
  // Two records of 190 bytes. Each has a length byte and 64 characters for the question (0 to 64),
  // four answers of a length byte and 30 characters at 65, 96, 127 and 158, and the correct
  // answer's character at 189.
  ASSERT_EQ(dat.size(), 380u);
  EXPECT_EQ(dat[0], 20);
  EXPECT_EQ(dat.substr(1, 20), "Which planet is red?");
  EXPECT_EQ(dat.substr(21, 44), std::string(44, '\0'));  // beyond the length: zeros
  EXPECT_EQ(dat[96], 4);
  EXPECT_EQ(dat.substr(97, 4), "Mars");
  EXPECT_EQ(dat[189], '2');
  // The literal is split because a hex escape takes every hex digit that follows: "\x042" would be
  // one escape, not a length byte and a 2.
  EXPECT_EQ(dat.substr(190, 5), std::string("\x04"
                                            "2+2?",
                                            5));
  EXPECT_EQ(dat.substr(190 + 158, 3), std::string("\x02"
                                                  "22",
                                                  3));
  EXPECT_FALSE(fs::exists("BADQUEST.TXT"));
  EXPECT_TRUE(reports_.empty());
}

// Leading and trailing blanks, an @X colour code, bytes above 0x7F and an empty answer all have to
// pass through as they are. An empty answer does not make a group invalid.
TEST_F(ConverterTest, TextIsCopiedUnchanged) {
  const std::string q = "  @X0Ewho \xE1 lower?  ";
  Put("QUESTION.TXT", Group(q, " a", "b ", "", "\xC4\xC4", "1"));
  Run({"/d"});
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].question.str(), q);
  EXPECT_EQ(records[0].answers[0].str(), " a");
  EXPECT_EQ(records[0].answers[1].str(), "b ");
  EXPECT_EQ(records[0].answers[2].str(), "");
  EXPECT_EQ(records[0].answers[3].str(), "\xC4\xC4");
}

// Which groups the field limits let through.
struct LimitCase {
  const char* name;
  std::size_t question_length;
  std::size_t answer_length;  // of the answer at `answer_index`
  int answer_index;
  // Only the first character decides: "3abc" is accepted as 3, and "5x" is refused and set aside
  // as "5".
  std::string correct_line;
  bool valid;
  // Zero stands for an empty line, and is also the filler for valid cases, where it is not looked
  // at.
  char stored_correct;  // what a rejected group's sixth line becomes
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface and not TestWithParam, because the latter derives from Test too and the
// class would then have two Test bases.
class ConverterLimitTest : public ConverterTest, public ::testing::WithParamInterface<LimitCase> {};

// Changes one answer, the question length or the sixth line at a time, so that a single limit
// decides. The pairs 64 and 65, and 30 and 31, sit on either side of the field sizes.
TEST_P(ConverterLimitTest, ValidGroupsBecomeRecordsOthersGoToBadquest) {
  const LimitCase& c = GetParam();
  std::array<std::string, 4> answers = {"one", "two", "three", "four"};
  answers[static_cast<std::size_t>(c.answer_index)] = std::string(c.answer_length, 'a');
  const std::string question(c.question_length, 'q');
  Put("QUESTION.TXT",
      Group(question, answers[0], answers[1], answers[2], answers[3], c.correct_line));
  // Needed by the rejected cases, which stop at the Enter prompt. A valid group shows no prompt,
  // and the key is simply left over.
  terminal_.TypeAt(0, "\r");
  Run({"/D"});

  EXPECT_EQ(Row(4), "Questions found   : 1");
  if (c.valid) {
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].question.str(), question);
    EXPECT_EQ(records[0].answers[static_cast<std::size_t>(c.answer_index)],
              answers[static_cast<std::size_t>(c.answer_index)]);
    EXPECT_EQ(records[0].correct_answer, static_cast<uint8_t>(c.correct_line[0]));
    EXPECT_FALSE(fs::exists("BADQUEST.TXT"));
    EXPECT_EQ(Row(5), "Questions written : 1");
  } else {
    EXPECT_EQ(Get("QUESTION.DAT"), "");
    std::string last = c.stored_correct ? std::string(1, c.stored_correct) : std::string();
    EXPECT_EQ(Get("BADQUEST.TXT"),
              Group(question, answers[0], answers[1], answers[2], answers[3], last));
    // The count says 1 although no record was written, because it is drawn before the group is
    // checked and a rejected group does not take it back.
    EXPECT_EQ(Row(5), "Questions written : 1");
    EXPECT_EQ(Row(6), "Invalid questions : 1") << Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, ConverterLimitTest,
                         ::testing::Values(LimitCase{"Question64", 64, 5, 0, "1", true, 0},
                                           LimitCase{"Question65", 65, 5, 0, "1", false, '1'},
                                           LimitCase{"Answer1Of30", 10, 30, 0, "4", true, 0},
                                           LimitCase{"Answer1Of31", 10, 31, 0, "4", false, '4'},
                                           LimitCase{"Answer4Of30", 10, 30, 3, "2", true, 0},
                                           LimitCase{"Answer4Of31", 10, 31, 3, "2", false, '2'},
                                           LimitCase{"CorrectWithTrailingText", 10, 5, 1, "3abc",
                                                     true, 0},
                                           LimitCase{"CorrectZero", 10, 5, 1, "0", false, '0'},
                                           LimitCase{"CorrectFive", 10, 5, 1, "5x", false, '5'},
                                           LimitCase{"CorrectEmpty", 10, 5, 1, "", false, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// The 45 characters beyond 255 are dropped with their line. If they were read as a line of their
// own, every later line would move down one place and the second group would be read wrongly.
TEST_F(ConverterTest, LongLineIsCutTo255AndKeepsTheGroupsInStep) {
  const std::string longq(300, 'L');
  Put("QUESTION.TXT",
      Group(longq, "a", "b", "c", "d", "1") + Group("next", "a", "b", "c", "d", "4"));
  terminal_.TypeAt(0, "\r");
  Run({"/D"});
  EXPECT_EQ(Row(4), "Questions found   : 2");
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].question.str(), "next");
  EXPECT_EQ(Get("BADQUEST.TXT"), Group(std::string(255, 'L'), "a", "b", "c", "d", "1"));
}

// The found count is the number of whole groups, 13 / 6 = 2, but the leftover line is still
// handled as a third group and fails the limits.
TEST_F(ConverterTest, ThirteenLinesGiveTwoQuestionsAndOneCutShortGroup) {
  Put("QUESTION.TXT",
      Group("Q1", "a", "b", "c", "d", "1") + Group("Q2", "a", "b", "c", "d", "2") + "Q3 alone\r\n");
  const int64_t start = clock_.NowMs();
  // The key comes five seconds into virtual time, so the clock check further down shows that the
  // run did wait for it.
  terminal_.TypeAt(start + 5000, "\r");
  EXPECT_EQ(Run({"/D"}), 0);

  EXPECT_EQ(Row(4), "Questions found   : 2") << Dump();
  // The count is written before each group: one more when the last failed.
  EXPECT_EQ(Row(5), "Questions written : 3");
  EXPECT_EQ(Row(6), "Invalid questions : 1");
  EXPECT_EQ(Row(7), "");
  EXPECT_EQ(Row(8), "Please see BADQUEST.TXT");
  EXPECT_EQ(Row(9), "Either the question, answer or correct answer line exceeds limits.");
  EXPECT_EQ(Row(10), "");
  EXPECT_EQ(Row(11), "Press <Enter> to continue");
  EXPECT_GE(clock_.NowMs(), start + 5000) << "the run ends only after Enter";

  EXPECT_EQ(Records().size(), 2u);
  // The missing lines read as empty, the missing character as the end mark.
  EXPECT_EQ(Get("BADQUEST.TXT"), Group("Q3 alone", "", "", "", "", "\x1A"));
}

// Without a keyboard, or once the sysop's terminal has hung up, the run
// ends instead of waiting for Enter for ever.
TEST_F(ConverterTest, NoKeyboardMeansNoWaitForEnter) {
  Put("QUESTION.TXT", Group("Q", "a", "b", "c", "d", "9"));
  EXPECT_EQ(Run({"/D"}, /*headless=*/true), 0);
  EXPECT_EQ(Row(11), "Press <Enter> to continue");

  // The second way to have no keyboard: a terminal that only takes output. QUESTION.TXT is still
  // there from the first run, so the same invalid group leads to the prompt again.
  FakeSysopTerminal stream(clock_);
  stream.SetStreamOnly(true);
  console_ = std::make_unique<LocalConsole>(&stream);
  DosFiles files(clock_, [](std::string_view) {});
  // The hang-up test is an empty function here, and calling an empty std::function throws.
  EXPECT_EQ(RunConverter(*console_, clock_, files, {"/D"}, {}), 0);
  EXPECT_NE(stream.passed().find("Press <Enter> to continue"), std::string::npos);
}

// Without a terminal (a log) each count is written once, at its last
// value; the log paints the screen the sysop would have seen.
TEST_F(ConverterTest, ALogGetsEachCountOnceAtItsLastValue) {
  // The invalid group in the middle makes the counts move unevenly: written shows 1, 2 and 2
  // again, and the invalid count changes between them.
  const std::string text = Group("Q1", "a", "b", "c", "d", "1") +
                           Group("bad", "a", "b", "c", "d", "7") +
                           Group("Q3", "a", "b", "c", "d", "2");
  Put("QUESTION.TXT", text);
  terminal_.TypeAt(clock_.NowMs(), "\r");
  Run({"/D"});
  for (const char* arg : {"/D", "/T"}) {
    FakeSysopTerminal stream(clock_);
    stream.SetStreamOnly(true);
    LocalConsole log_console(&stream);
    DosFiles files(clock_, [](std::string_view) {});
    // Only the /D pass needs its text put back. The /T pass reads the QUESTION.DAT which the /D
    // pass left, so the order of the two arguments matters.
    if (std::string(arg) == "/D") Put("QUESTION.TXT", text);
    terminal_.TypeAt(clock_.NowMs(), "\r");
    Run({arg});
    // The rows (the cursor differs: Enter was typed on the screen).
    const std::string screen = Dump().substr(0, Dump().rfind("cursor"));
    EXPECT_EQ(RunConverter(log_console, clock_, files, {arg}, {}), 0);
    const std::string& log = stream.passed();
    // Row 5, column 21 is where the number starts, after the 20 characters of "Questions written :
    // ". The first and last match agree only if the log moves there no more than once.
    EXPECT_EQ(log.find("\x1b[5;21H"), log.rfind("\x1b[5;21H")) << arg;
    LocalConsole replay(nullptr);
    replay.Init(false, 25);
    // Feeding the log to a console without a terminal turns the escape sequences back into a
    // screen, which is compared with the interactive one up to the cursor entry of the dump.
    replay.Write(log);
    const std::string replayed = replay.Screen().Dump();
    EXPECT_EQ(replayed.substr(0, replayed.rfind("cursor")), screen) << arg;
  }
}

// No key is scripted, so the flag alone has to end the wait.
TEST_F(ConverterTest, HangupEndsTheWaitForEnter) {
  Put("QUESTION.TXT", Group("Q", "a", "b", "c", "d", "9"));
  hung_up_ = true;
  EXPECT_EQ(Run({"/D"}), 0);
  EXPECT_EQ(Row(11), "Press <Enter> to continue");
}

TEST_F(ConverterTest, SeveralInvalidGroupsAreCountedAndKeptInOrder) {
  Put("QUESTION.TXT", Group("bad1", "a", "b", "c", "d", "0") +
                          Group("good", "a", "b", "c", "d", "1") +
                          Group("bad2", "a", "b", "c", "d", "x"));
  terminal_.TypeAt(0, "\r");
  Run({"/D"});
  // The count before each group is one more than the records written so far: 1 for bad1, 1 for
  // good, 2 for bad2. It ends at 2 with one record in the file.
  EXPECT_EQ(Row(5), "Questions written : 2");
  EXPECT_EQ(Row(6), "Invalid questions : 2");
  EXPECT_EQ(Get("BADQUEST.TXT"),
            Group("bad1", "a", "b", "c", "d", "0") + Group("bad2", "a", "b", "c", "d", "x"));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].question.str(), "good");
}

// BADQUEST.TXT is not touched until a group has to be set aside, so a file from an earlier run
// outlives a run without invalid groups.
TEST_F(ConverterTest, OldBadquestStaysWhenEveryGroupIsValid) {
  Put("BADQUEST.TXT", "from last time\r\n");
  Put("QUESTION.TXT", Group("Q", "a", "b", "c", "d", "1"));
  Run({"/D"});
  EXPECT_EQ(Get("BADQUEST.TXT"), "from last time\r\n");
}

// The old record file is emptied even though there is nothing to put in it. The written row keeps
// its label without a number, since a number is drawn only when a group comes up.
TEST_F(ConverterTest, EmptyTextFileLeavesAnEmptyDataFile) {
  Put("QUESTION.TXT", "");
  Put("QUESTION.DAT", std::string(190, 'x'));
  EXPECT_EQ(Run({"/D"}), 0);
  EXPECT_EQ(Row(4), "Questions found   : 0");
  EXPECT_EQ(Row(5), "Questions written :");
  EXPECT_TRUE(fs::exists("QUESTION.DAT"));
  EXPECT_EQ(Get("QUESTION.DAT"), "");
  EXPECT_FALSE(fs::exists("BADQUEST.TXT"));
}

TEST_F(ConverterTest, DataToTextWritesSixLinesPerRecord) {
  Put("QUESTION.TXT", Group("Capital of France?", "Paris", "Rome", "Bern", "Oslo", "1abc") +
                          Group("Q2", "", "b", "c", "d", "4"));
  Run({"/D"});
  // Removed so that the text checked below can come only from the /T run.
  fs::remove("QUESTION.TXT");
  // A trailing partial record is neither counted nor read.
  Put("QUESTION.DAT", Get("QUESTION.DAT") + std::string(50, 'z'));

  EXPECT_EQ(Run({"/T"}), 0);
  EXPECT_EQ(Row(3), "Converting Quizzaro QUESTION.DAT file to QUESTION.TXT file") << Dump();
  EXPECT_EQ(Row(4), "Questions found   : 2");
  EXPECT_EQ(Row(5), "Questions written : 2");
  EXPECT_EQ(console_->WhereY(), 8);
  EXPECT_EQ(Get("QUESTION.TXT"), Group("Capital of France?", "Paris", "Rome", "Bern", "Oslo", "1") +
                                     Group("Q2", "", "b", "c", "d", "4"));
}

// The longest question is number 39, with 18 + 39 = 57 characters, so every group stays inside the
// limits. The correct answers cycle through 1 to 4, and the sixth lines are single characters,
// which is why the text comes back identical.
TEST_F(ConverterTest, RoundTripGivesTheSameRecords) {
  std::string text;
  for (int i = 0; i < 40; ++i) {  // more than one 128-byte buffer
    text += Group(
        "Question number " + std::to_string(i) + std::string(static_cast<std::size_t>(i), '?'),
        std::string(30, 'a'), "b" + std::to_string(i), "", "d", std::string(1, '1' + i % 4));
  }
  Put("QUESTION.TXT", text);
  Run({"/D"});
  const auto first = Records();
  ASSERT_EQ(first.size(), 40u);

  Run({"/T"});
  EXPECT_EQ(Get("QUESTION.TXT"), text);
  Run({"/D"});
  EXPECT_EQ(Records(), first);
  EXPECT_FALSE(fs::exists("BADQUEST.TXT"));
}

TEST_F(ConverterTest, OtherArgumentsShowUsageAndTouchNoFile) {
  const std::vector<std::vector<std::string>> cases = {{},    {"/D", "/T"}, {"/DX"}, {"/TD"},
                                                       {"D"}, {"-d"},       {"/x"},  {""}};
  Put("QUESTION.TXT", Group("Q", "a", "b", "c", "d", "9"));
  Put("QUESTION.DAT", std::string(190, 'x'));
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? std::string("(none)") : args[0]);
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(Row(3), "The correct format is:   ZORBCONV /x") << Dump();
    // In code page 437 these bytes draw lines. The bar stands in column 36, under the x of "/x",
    // and the two rows below reach the same column with 27 characters of text and 8 dashes.
    EXPECT_EQ(Row(4), std::string(35, ' ') + "\xB3");
    EXPECT_EQ(Row(5), "Convert .Txt to .Dat, x = D" + std::string(8, '\xC4') + "\xB4");
    EXPECT_EQ(Row(6), "Convert .Dat to .Txt, x = T" + std::string(8, '\xC4') + "\xD9");
    EXPECT_EQ(Row(7), "");
    EXPECT_EQ(Row(8), UsageNotice());
    EXPECT_EQ(console_->WhereY(), 9);
    EXPECT_EQ(Get("QUESTION.TXT"), Group("Q", "a", "b", "c", "d", "9"));
    EXPECT_EQ(Get("QUESTION.DAT"), std::string(190, 'x'));
    EXPECT_FALSE(fs::exists("BADQUEST.TXT"));
  }
}

TEST(UsageNoticeTest, IsSeventySixPrintableCharacters) {
  const std::string notice = UsageNotice();
  EXPECT_EQ(notice.size(), 76u);
  // Holds whether char is signed or not: a byte above 0x7F is either negative or too large, and
  // fails both ways.
  for (char c : notice) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << notice;
  EXPECT_NE(notice.find("Quizzaro"), std::string::npos);
}

TEST_F(ConverterTest, MissingTextFileStops) {
  EXPECT_EQ(Run({"/D"}), 0);
  EXPECT_EQ(Row(5), "Error!!! Unable to open QUESTION.TXT") << Dump();
  EXPECT_EQ(console_->WhereX(), 1);
  EXPECT_FALSE(fs::exists("QUESTION.DAT"));  // the source is opened first
  EXPECT_TRUE(reports_.empty());             // a missing file is not a DOS failure report
}

// The source is opened before the target is created. The other order would empty the sysop's text
// before finding that there is nothing to convert.
TEST_F(ConverterTest, MissingDataFileStopsAndLeavesTheTextAlone) {
  Put("QUESTION.TXT", "keep me\r\n");
  EXPECT_EQ(Run({"/T"}), 0);
  EXPECT_EQ(Row(5), "Error!!! Unable to open QUESTION.DAT") << Dump();
  EXPECT_EQ(Get("QUESTION.TXT"), "keep me\r\n");
}

// Unlike a missing source, a refused create is reported by the file layer, and the converter's own
// error line comes on top of that.
TEST_F(ConverterTest, UncreatableTargetStops) {
  Put("QUESTION.TXT", Group("Q", "a", "b", "c", "d", "1"));
  fs::create_directory("QUESTION.DAT");  // refused to root as well
  EXPECT_EQ(Run({"/D"}), 0);
  EXPECT_NE(Dump().find("Error!!! Unable to open QUESTION.DAT"), std::string::npos) << Dump();
  ASSERT_EQ(reports_.size(), 1u);  // the file layer's own report of the refused create
  EXPECT_NE(reports_[0].find("CREAT"), std::string::npos) << reports_[0];
}

// The counts reach the screen in steps, yet a failure line of the file
// layer or an error stop lands where it would after every count drawn as it
// came: after the latest count, below the count that changed last.
struct StopCase {
  const char* name;
  const char* arg;
  // Fills the disk and plans its failure before the run.
  std::function<void(fixture::FakeFiles&)> arrange;
  std::array<std::string, 3> rows;  // rows 5 to 7
};

// Numbers run from first to first + count - 1, so Groups(102, 10) ends at 111 and leaves 101 for
// the group put between.
std::string Groups(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n)
    text += Group("Question " + std::to_string(n), "a", "b", "c", "d", "1");
  return text;
}

// Breaks two limits, 70 characters against 64 and 60 against 30. The group takes 146 bytes with
// its line ends, so it does not fit in one 128-byte buffer and part of it reaches the disk before
// the group is complete.
const std::string kLongBad = Group(std::string(70, 'Q'), std::string(60, 'a'), "b", "c", "d", "1");

// Each case names the three rows expected after the stop. The file layer's report continues on the
// row of the latest count, and the converter's own line follows below it.
TEST_F(ConverterTest, AStopLandsAfterTheLatestCount) {
  const StopCase cases[] = {
      {"read of the third block fails",
       "/T",
       [](fixture::FakeFiles& disk) {
         std::string dat;
         for (int n = 1; n <= 1000; ++n) {
           QuestionRecord r;
           r.question = "Question " + std::to_string(n);
           r.correct_answer = '1';
           const auto bytes = r.Encoded();
           dat.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
         }
         disk.Put("QUESTION.DAT", dat);
         auto& faults = disk.FaultsOf("QUESTION.DAT");
         // The counter lives inside the mutable lambda and keeps its value from call to call; the
         // error is switched on at the second call, so earlier data is still converted and
         // counted.
         faults.before_read = [&faults, reads = 0](std::string&) mutable {
           if (++reads == 2) faults.read_error = EIO;
         };
       },
       {"Questions written : 689 DOS error [31] on file [QUESTION.DAT] during [READ]", "",
        "Error Reading QUESTION.DAT"}},
      {"write of the set-aside group fails",
       "/D",
       [](fixture::FakeFiles& disk) {
         disk.Put("QUESTION.TXT", Groups(1, 100) + kLongBad + Groups(102, 10));
         // Group 101 is the first to be set aside, so the count already shows 101 when the write
         // fails, and the invalid count has not been drawn yet.
         disk.FaultsOf("BADQUEST.TXT").write_error = EIO;
       },
       {"Questions written : 101 DOS error [31] on file [BADQUEST.TXT] during [WRITE]", "",
        "Error writing BADQUEST.TXT"}},
      {"records do not fit, the last group set aside",
       "/D",
       [](fixture::FakeFiles& disk) {
         disk.Put("QUESTION.TXT", Groups(1, 1) + kLongBad);
         // 128 bytes of the set-aside group leave 72 of the 200, too few for a record of 190. The
         // invalid count was the last to change, so the error line goes below it on row 7.
         disk.room = 200;  // the set-aside group's first block fits, a record does not
       },
       {"Questions written : 2", "Invalid questions : 1", "Error writing QUESTION.DAT"}},
      {"records do not fit, a group set aside before the last",
       "/D",
       [](fixture::FakeFiles& disk) {
         disk.Put("QUESTION.TXT", Groups(1, 1) + kLongBad + Groups(3, 1));
         // Here the valid third group draws the written count again after the invalid one, so the
         // error line goes to row 6. Its 26 characters cover the 21 of the invalid count
         // completely.
         disk.room = 200;  // the set-aside group's first block fits, a record does not
       },
       {"Questions written : 2", "Error writing QUESTION.DAT", ""}},
  };
  for (const StopCase& c : cases) {
    // A new disk for each case, so that neither files nor planned failures reach the next one.
    fixture::FakeFiles disk;
    c.arrange(disk);
    EXPECT_EQ(RunOnDisk({c.arg}, disk), 0) << c.name;
    for (int row = 5; row <= 7; ++row)
      EXPECT_EQ(Row(row), c.rows[static_cast<std::size_t>(row - 5)]) << c.name << "\n" << Dump();
  }
}

}  // namespace
