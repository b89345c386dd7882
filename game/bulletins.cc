#include "game/bulletins.h"

#include <array>
#include <cstdint>

#include "game/game_files.h"
#include "game/game_lock.h"
#include "game/game_session.h"
#include "game/high_scores.h"
#include "model/ascii.h"
#include "model/control_bytes.h"
#include "terminal/helpers.h"

namespace {

// FooterLine, one character per value with kFooterOffset added.
constexpr uint16_t kFooterOffset = 0x1F4;
constexpr std::array<uint16_t, 76> kFooter = {
    0x23A, 0x25D, 0x26A, 0x259, 0x214, 0x262, 0x259, 0x26B, 0x214, 0x265, 0x269, 0x259, 0x267,
    0x268, 0x25D, 0x263, 0x262, 0x267, 0x214, 0x259, 0x26A, 0x259, 0x266, 0x26D, 0x214, 0x258,
    0x255, 0x26D, 0x214, 0x221, 0x221, 0x214, 0x257, 0x255, 0x260, 0x260, 0x214, 0x255, 0x25B,
    0x255, 0x25D, 0x262, 0x214, 0x268, 0x263, 0x261, 0x263, 0x266, 0x266, 0x263, 0x26B, 0x214,
    0x255, 0x262, 0x258, 0x214, 0x257, 0x260, 0x25D, 0x261, 0x256, 0x214, 0x268, 0x25C, 0x259,
    0x214, 0x268, 0x263, 0x264, 0x214, 0x268, 0x26B, 0x259, 0x262, 0x268, 0x26D,
};

const std::string kRule(76, '=');

std::string Csi(std::string_view body) {
  return std::string(1, static_cast<char>(ctl::kEsc)) + "[" + std::string(body);
}
std::string Sgr(std::string_view params) { return Csi(std::string(params) + "m"); }

// Whole: only ZORBBLT.ANS cuts a score, to its five columns.
std::string Score(int32_t v) { return PadLeft(std::to_string(v), 5); }

// `value` written over the start of a blank field of `width`; what does not
// fit is dropped.
std::string Field(std::string_view value, std::size_t width) {
  std::string f(width, ' ');
  f.replace(0, std::min(value.size(), width), value.substr(0, std::min(value.size(), width)));
  return f;
}

// `value` written over `line` from `column` (from 1), growing the line when
// it reaches past the end.
void Overlay(std::string& line, int column, std::string_view value) {
  std::size_t at = static_cast<std::size_t>(column - 1);
  if (line.size() < at + value.size()) line.resize(at + value.size(), ' ');
  line.replace(at, value.size(), value);
}

std::string TableName(const HighScoreRecord& r) { return ShortenName(r.name.view()); }

}  // namespace

std::string FooterLine() {
  std::string text;
  for (uint16_t v : kFooter) text.push_back(static_cast<char>(v - kFooterOffset));
  return text;
}

std::string ShortenName(std::string_view name) {
  auto drop_leading = [](std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<uint8_t>(s[i]) <= 32) ++i;
    s.erase(0, i);
  };
  std::string s(name);
  drop_leading(s);
  if (s.size() > 20) {
    char initial = UpperAscii(s[0]);
    std::size_t blank = s.find(' ');
    if (blank != std::string::npos) s.erase(0, blank + 1);
    drop_leading(s);
    s = std::string(1, initial) + ". " + s;
    if (s.size() > 20) s.resize(20);
  }
  return s;
}

std::string ShownName(const HighScoreRecord& r) {
  return r.name.empty() ? std::string("NONE YET!") : ShortenName(r.name.view());
}

std::string AnsiBulletin(const HighScores& hs) {
  const std::string green = Sgr("0;32;40"), white = Sgr("1;37"), red = Sgr("31"), blue = Sgr("34"),
                    grey = Sgr("37");
  auto headline = [&](const HighScoreRecord& r) {
    return red + Field(Score(r.score).substr(0, 5), 7) + blue + Field(ShownName(r), 20);
  };
  std::array<std::string, 21> lines;
  lines[0] = Csi("2J") + Csi("2;3H") + green + kRule;
  lines[1] = white + "  " + kScoresTitle;
  lines[2] = green + "  " + kRule;
  lines[3] = white + "  All-Time High Score: " + headline(hs.all_time_high);
  lines[4] = Csi("6;3H") + grey + "Last Months Winner : " + headline(hs.last_month_winner);
  lines[5] = Csi("7;3H") + green + kRule;
  lines[6] = white + "  SCORE" + Csi("10C") + "NAME" + Csi("11C") + "DATE" + Csi("6C") + "SCORE" +
             Csi("10C") + "NAME" + Csi("11C") + "DATE";
  lines[7] = green + "  " + kRule;
  for (int r = 0; r < 10; ++r) {
    const HighScoreRecord& left = hs.month_table[r];
    const HighScoreRecord& right = hs.month_table[r + 10];
    std::string& line = lines[8 + r];
    if (r == 0) line = Sgr("1;31");
    line += "  " + Field(Score(left.score), 5) + "  " + blue + Field(TableName(left), 20) + " " +
            red + Field(left.date.view(), 8) + " " + grey + "** " + red +
            Field(Score(right.score), 5) + "  " + blue + Field(TableName(right), 20) + " " + red +
            Field(right.date.view(), 8);
  }
  lines[18] = green + "  " + kRule;
  lines[19] = white + "  " + FooterLine();
  lines[20] = green + "  " + kRule;
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::string AsciiBulletin(const HighScores& hs) {
  auto headline = [&](const HighScoreRecord& r) { return Score(r.score) + "  " + ShownName(r); };
  std::array<std::string, 21> lines;
  lines[0] = "\f  " + kRule;
  lines[1] = std::string("  ") + kScoresTitle;
  lines[2] = "  " + kRule;
  lines[3] = "  All-Time High Score: " + headline(hs.all_time_high);
  lines[4] = "  Last Months Winner : " + headline(hs.last_month_winner);
  lines[5] = "  " + kRule;
  lines[6] = "  SCORE          NAME           DATE      SCORE          NAME           DATE";
  lines[7] = "  " + kRule;
  for (int r = 0; r < 10; ++r) {
    const HighScoreRecord& left = hs.month_table[r];
    const HighScoreRecord& right = hs.month_table[r + 10];
    std::string line = std::string(39, ' ') + "**" + std::string(r == 0 ? 37 : 36, ' ');
    Overlay(line, 3, Score(left.score));
    Overlay(line, 10, TableName(left));
    Overlay(line, 31, left.date.view());
    Overlay(line, 43, Score(right.score));
    Overlay(line, 50, TableName(right));
    Overlay(line, 71, right.date.view());
    lines[8 + r] = line;
  }
  lines[18] = "  " + kRule;
  lines[19] = "  " + FooterLine();
  lines[20] = "  " + kRule;
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

bool WriteBulletins(GameSession& game) {
  // The bulletins show HS.DAT as it is when they are put in place, never a
  // copy this node loaded when the caller arrived: the table is brought up
  // to date first, and the new files replace the old ones only while HS.DAT
  // still holds the table they were made from. Two nodes leaving together
  // publish one after the other inside the high-score section.
  constexpr int kPasses = 8;
  for (int pass = 0; pass < kPasses; ++pass) {
    SharedUpdate update = SyncHighScores(game, nullptr);
    // The node that keeps the section writes them when its caller leaves.
    if (update == SharedUpdate::kBusy) return true;
    StagedFile ansi(game, kAnsiBulletinName, AnsiBulletin(game.scores));
    if (!ansi.Ok()) return false;
    StagedFile ascii(game, kAsciiBulletinName, AsciiBulletin(game.scores));
    GameLock lock(game, LockRegion::kHighScores);
    if (!lock.Held()) return lock.Busy();
    // HS.DAT that cannot be read (the session's copy is all there is)
    // leaves nothing to compare with.
    if (update == SharedUpdate::kDone && !HighScoreFileHolds(game, game.scores)) continue;
    if (!ansi.Publish()) return false;
    return ascii.Publish();
  }
  return true;
}
