/*
 * Draws the title with its menu line, and the instructions, as ANSI text. The artwork and wording
 * are kept as plain ASCII tables: Strokes turns the logo and banner borders into CP437 line
 * characters, and MarkedUp turns bracketed marks into colour sequences. Rows are placed with At,
 * and both screens reset the colours after their last text. ShowTitle then returns, while
 * ShowInstructions goes on to wait for a key.
 */
#include "game/screens.h"

#include <array>
#include <string>
#include <string_view>

#include "game/game_screen.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

std::string Esc(std::string_view body) { return "\x1b[" + std::string(body); }
// Takes the column first although the sequence wants the row first: At(24, 3) gives ESC[3;24H.
std::string At(int column, int row) {
  return Esc(std::to_string(row) + ";" + std::to_string(column) + "H");
}

// The logo is sketched in ASCII and drawn in CP437 double-line strokes:
//   F 7 L J  corners        - |  horizontal and vertical
//   T W      tees down, up   [ ]  tees right, left
char Stroke(char sketch) {
  switch (sketch) {
    case 'F': return '\xC9';
    case '7': return '\xBB';
    case 'L': return '\xC8';
    case 'J': return '\xBC';
    case '-': return '\xCD';
    case '|': return '\xBA';
    case 'T': return '\xCB';
    case 'W': return '\xCA';
    case '[': return '\xCC';
    case ']': return '\xB9';
    // Spaces pass through unchanged, which keeps the gaps between the letters.
    default: return sketch;
  }
}

std::string Strokes(std::string_view sketch) {
  std::string out;
  for (char c : sketch) out.push_back(Stroke(c));
  return out;
}

// "QUIZZARO", rows 6 to 11; the tail of the Q runs into the underline.
constexpr int kLogoColumn = 8;
// The T in the fifth row and the W in the sixth are both at index 5, where the tail of the Q joins
// the underline; they have to move together.
constexpr std::array<const char*, 6> kLogo = {
    "F-----7  |     |  -T-  ------7  ------7  F-----7  F-----7  F-----7",
    "|     |  |     |   |       F-J      F-J  |     |  |     |  |     |",
    "|     |  |     |   |     F-J      F-J    [-----]  [---T-J  |     |",
    "|     |  |     |   |   F-J      F-J      |     |  |   L-7  |     |",
    "L----TJ  L-----J  -W-  L------  L------  |     |  |     |  L-----J",
    "-----W------------------------------------------------------------",
};

// The banner of rows 13 to 16: green strokes round bright yellow words.
constexpr int kBannerColumn = 13;
// Columns between the two sides. With the sides added, the box spans columns 13 to 68.
constexpr int kBannerInside = 54;
constexpr std::array<const char*, 2> kBannerWords = {
    "T H E   D A I L Y   T R I V I A   C O U N T D O W N",
    "Five questions a day - answer fast, score high!",
};

// The leading 0 clears the bold that kBrightYellow sets, so the right-hand side of a banner row
// matches the left.
const std::string kGreen = Esc("0;32m");
const std::string kBrightYellow = Esc("1;33m");

// Centres the words, with an odd spare column going to the right: 51 characters in 54 columns get
// 1 space before and 2 after. The words must not be longer than kBannerInside, because the
// subtraction is unsigned.
std::string BannerRow(std::string_view words) {
  std::size_t left = (kBannerInside - words.size()) / 2;
  std::size_t right = kBannerInside - words.size() - left;
  // Only the sides go through Strokes. The words would lose letters such as T, F and L to line
  // characters.
  return kGreen + Strokes("|") + kBrightYellow + std::string(left, ' ') + std::string(words) +
         std::string(right, ' ') + kGreen + Strokes("|");
}

// Instructions, one row per entry. Words in [c:...] are coloured: lower
// case c keeps the bold attribute, upper case drops it for those words.
// y yellow, b blue, c cyan, g green, r red, m magenta.
struct InstructionRow {
  int column;
  int row;
  const char* text;
};
constexpr std::array<InstructionRow, 16> kInstructions = {{
    {26, 1, "Quizzaro Instructions"},
    {7, 3, "You get [y:5] Questions per [b:Day]. Each question starts at [y:100] points and"},
    {7, 4, "counts down to [y:0] points. After reading the question and a short"},
    {7, 5, "pause the [c:Answers] will appear. As quickly as possible choose an"},
    {7, 6, "answer, [y:1] - [y:4], to [G:Lock] in at the highest point value. You [r:Do Not]"},
    {7, 7, "have to use the [R:Enter] key for inputs."},
    {7, 9, "As the Points decrease the [r:Incorrect] answers will [Y:Vanish] eventually"},
    {7, 10, "leaving you with the correct answer. You may change your answer at"},
    {7, 11, "any time simply by pressing the [y:1] - [y:4] number keys, [r:however], when"},
    {7, 12, "choosing another [c:Answer] you will [G:Lock] yourself into the Current"},
    {7, 13, "point value."},
    {7, 15, "If you are [r:Absolutely Sure] of your answer you may [m:Tap] the [R:Enter]"},
    {7, 16, "key a few times to [g:Speed Up] the action, but [r:Don't] get carried away."},
    {7, 18, "You may exit the game and [r:Forfeit] your turns for the [b:Day] anytime"},
    {7, 19, "the 'e[r:X]it' prompt is present at the bottom of the playfield."},
    {65, 20, "[y:Good Luck]"},
}};

// Setting bit 0x20 folds upper case to lower, so y and Y give the same colour; the case only
// matters to the bold choice in MarkedUp.
char AnsiColourDigit(char code) {
  switch (code | 0x20) {
    case 'r': return '1';
    case 'g': return '2';
    case 'y': return '3';
    case 'b': return '4';
    case 'm': return '5';
    case 'c': return '6';
    default: return '7';
  }
}

// Expands [c:words] marks: [y:100] becomes ESC[33m, 100, ESC[37m. Marks cannot nest, as the first
// closing bracket ends one, and each mark must be closed, because the scan resumes from that
// bracket.
std::string MarkedUp(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A bracket without a colon two places on is ordinary text and is copied as it stands.
    if (text[i] != '[' || i + 2 >= text.size() || text[i + 2] != ':') {
      out.push_back(text[i]);
      continue;
    }
    char code = text[i + 1];
    std::size_t end = text.find(']', i);
    std::string_view words = text.substr(i + 3, end - i - 3);
    bool bold = code >= 'a';
    std::string digit(1, AnsiColourDigit(code));
    // The lower-case form changes only the foreground and relies on bold being on already. The
    // other form resets all attributes, so it has to switch bold white back on afterwards.
    if (bold) {
      out += Esc("3" + digit + "m") + std::string(words) + Esc("37m");
    } else {
      out += Esc("0;3" + digit + ";40m") + std::string(words) + Esc("1;37m");
    }
    // Leaves i on the closing bracket; the loop's increment then steps past it.
    i = end;
  }
  return out;
}

}  // namespace

void ShowTitle(Session& s) {
  DisplayText(s, Esc("0m") + Esc("1;34m") + Esc("2J"));
  DisplayText(s, At(24, 3) + Esc("31m") + "Tallowbrook PRESENT");
  for (std::size_t i = 0; i < kLogo.size(); ++i) {
    // Bright blue for the upper strokes, blue for the lower ones.
    std::string colour = i < 3 ? Esc("1;34m") : Esc("0;34m");
    DisplayText(s, At(kLogoColumn, 6 + static_cast<int>(i)) + colour + Strokes(kLogo[i]));
  }
  std::string rule = Strokes(std::string(kBannerInside, '-'));
  DisplayText(s, At(kBannerColumn, 13) + kGreen + Strokes("F") + rule + Strokes("7"));
  DisplayText(s, At(kBannerColumn, 14) + BannerRow(kBannerWords[0]));
  DisplayText(s, At(kBannerColumn, 15) + BannerRow(kBannerWords[1]));
  DisplayText(s, At(kBannerColumn, 16) + kGreen + Strokes("L") + rule + Strokes("J"));

  const std::string white = Esc("1;37m"), red = Esc("0;31;40m");
  std::string menu = At(17, 19);
  for (std::string_view entry : {"Play game", "Instructions", "View Scores", "Quit to bbs"}) {
    // Puts the gap before each entry but the first, which works as long as no other entry begins
    // with P.
    if (entry[0] != 'P') menu += "  ";
    menu += white + std::string(entry.substr(0, 1)) + red + std::string(entry.substr(1));
  }
  DisplayText(s, menu + Esc("0m"));
}

void ShowInstructions(Session& s) {
  // Bold is set here and survives the second colour sequence, which has no 0 in it. The lower-case
  // marks in MarkedUp depend on that.
  DisplayText(s, Esc("1;37m") + Esc("2J") + Esc("37;40m"));
  for (const auto& row : kInstructions) {
    DisplayText(s, At(row.column, row.row) + MarkedUp(row.text));
  }
  DisplayText(s, Esc("0m"));
  ShowAt(s, 27, 22, "@X8F<@X0FPress any key to continue@X8F>");
  AwaitKey(s, 6);
}
