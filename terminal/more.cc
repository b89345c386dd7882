// More prompts, the Enter pause, the shared prompt form and text files
// shown with their More checks.
#include "terminal/more.h"

#include <optional>
#include <string>

#include "files/dos_file.h"
#include "model/caller_info.h"
#include "model/counted_string.h"
#include "terminal/console.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

constexpr std::size_t kPromptCapacity = 80;
constexpr int16_t kMorePromptsPerCheck = 20;
constexpr const char* kMoreHint = "(Enter) or (Y)es, (N)o, (NS)non-stop? ";
constexpr const char* kMoreHintWithFlag = "(Enter) or (Y)es, (N)o, (F)lag, (NS)non-stop? ";

char FirstOf(const std::string& word) { return word.empty() ? '\0' : word[0]; }
char SecondOf(const std::string& word) { return word.size() < 2 ? '\0' : word[1]; }

// What a More check saves of the caller's input and colour, and puts back.
struct SavedPromptState {
  std::string command_line;
  std::string answer_word;
  std::string colour;
  int16_t input_errors;
};

// One More prompt and what its answer means: nullopt asks again.
std::optional<bool> AskMore(Session& s, SavedPromptState& saved) {
  s.guards->CountInputError(kMorePromptsPerCheck);
  s.out.line_count = kLinesAfterPrompt;
  if (s.config.session_mode != 'K') s.watch->ShowTimeStatus(false);
  AskPrompt(s, "More:", s.out.file_flag_option ? kMoreHintWithFlag : kMoreHint);
  s.out.line_count = kLinesAfterPrompt;
  TakeAnswerWord(s);

  std::string& answer = s.in.answer_word;
  char first = FirstOf(answer);
  if (first == '\0' || first == 'Y') return false;
  if (first != 'N' && first != 'F' && first != '?') {
    // A command typed at the prompt ends the display and waits as the next
    // command.
    PushBackWord(s);
    answer = "NO";
    first = 'N';
  }
  if (first == 'N' || s.Ending()) {
    if (SecondOf(answer) == 'S') {
      s.out.line_count = kLinesNonStop;
      return false;
    }
    if (!s.in.command_line.empty()) saved.command_line = s.in.command_line;
    s.out.line_count = kLinesStopped;
    return true;
  }
  if (answer == "?") s.sysop->ShowHelpTopic("QRVMORE");
  if (first == 'F') s.sysop->FileFlagDialogue();
  return std::nullopt;
}

}  // namespace

void DisplayPrompt(Session& s, std::string_view prompt, std::string_view hint) {
  DisplayText(s,
              "$YELLOW$" + Cut(prompt, kPromptCapacity) + " $GREEN$" + Cut(hint, kPromptCapacity));
}

void AskPrompt(Session& s, std::string_view prompt_in, std::string_view hint_in) {
  std::string prompt = Cut(prompt_in, kPromptCapacity);
  std::string hint = Cut(hint_in, kPromptCapacity);
  DisplayPrompt(s, prompt, hint);
  InputCommand(s, static_cast<int16_t>(prompt.size() + hint.size() + 12));
  // The answer would pass the board's command-translation table here; this
  // system has none, so the first word only goes out and back.
  TakeAnswerWord(s);
  PushBackWord(s);
  s.out.line_count = kLinesAfterPrompt;
}

void AskLine(Session& s, std::string_view prompt, std::string_view hint) {
  DisplayPrompt(s, prompt, hint);
  InputCommand(s, 0);
}

void ForceMore(Session& s) {
  s.console.ClearCursorMoved();
  s.out.line_count = static_cast<int16_t>(s.caller.PageLength() + 1);
}

void PressEnter(Session& s) {
  NewLine(s);
  s.in.answer_word.clear();
  s.in.command_line.clear();
  AskPrompt(s, "Press (Enter) to continue:", "");
}

void PauseIfOutput(Session& s) {
  bool expert = s.caller.user_record[users::kExpertMode] == 'Y';
  if (expert || s.out.line_count < 2 || s.out.line_count > 999 || s.config.no_pause) return;
  PressEnter(s);
}

bool MorePrompt(Session& s) {
  SavedPromptState saved{s.in.command_line, s.in.answer_word, s.out.current_colour,
                         s.guards->InputErrors()};
  s.guards->CountInputError(0);
  s.watch->CheckTimeLimit();
  if (s.Ending() || s.out.line_count >= kLinesStopped) {
    s.guards->RestoreInputErrors(saved.input_errors);
    return true;
  }
  // Output that positioned the cursor has drawn a screen rather than
  // scrolled lines: the count follows the cursor.
  int row = s.console.WhereY();
  if (s.console.CursorMoved() && row > 1 && row < s.console.ScreenRows() - 2 &&
      s.out.line_count >= 2 && s.out.line_count <= 99)
    s.out.line_count = static_cast<int16_t>(row);

  uint8_t page = s.caller.PageLength();
  if (s.config.no_pause || s.out.line_count <= page || page <= 5) {
    s.guards->RestoreInputErrors(saved.input_errors);
    return false;
  }

  std::optional<bool> stop;
  while (!stop) stop = AskMore(s, saved);

  s.guards->RestoreInputErrors(saved.input_errors);
  s.in.command_line = saved.command_line;
  s.in.answer_word = saved.answer_word;
  s.out.current_colour = saved.colour;
  EmitText(s, saved.colour);  // the caller's colour as before the prompt
  s.console.ClearCursorMoved();
  return *stop;
}

void DisplayTextFile(Session& s, std::string_view name) {
  TextFile file(s.files, name, 8704);
  if (file.OpenRead() != 0) return;
  auto stop = [&s] { return !s.Ending() && MorePrompt(s); };
  if (stop()) return;
  while (!file.AtEnd()) {
    std::string line = file.ReadLine(256);
    DisplayText(s, line);
    NewLine(s);
    if (stop()) break;
  }
  file.Close();
}
