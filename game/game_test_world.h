// Test support for the game: question records and files, a game session
// in the test world (World, and Node for a second node on the same
// directory, as another process would be), and whole game runs in one test
// process (GameRunTest: the door's world, a sysop keyboard that types when
// the screen shows what a step waits for, the game directory current).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "game/game_session.h"
#include "game/high_scores.h"
#include "game/main_line.h"
#include "game/player_file.h"
#include "model/question_record.h"
#include "platform/program_end.h"
#include "tests/fixtures/door_world.h"
#include "tests/fixtures/world.h"

namespace game_test {

using fixture::Always;
using fixture::RowHas;
using fixture::ScreenTest;
using fixture::ScriptedRandom;

// The countdown of question n is under way: the answers and the eXit
// prompt are up.
inline ScreenTest Countdown(int n) {
  return [n](const ScreenModel& m) {
    return m.At(19, 3).ch == '0' + n &&
           m.RowText(18).find("it game and forfeit") != std::string::npos;
  };
}

inline QuestionRecord MakeQuestion(int n, char correct = '1') {
  QuestionRecord q;
  q.question.assign("Question number " + std::to_string(n) + "?");
  for (int k = 0; k < 4; ++k)
    q.answers[k].assign("Answer " + std::to_string(k + 1) + " of " + std::to_string(n));
  q.correct_answer = static_cast<uint8_t>(correct);
  return q;
}

// `count` records, question n's correct answer given by `correct(n)`.
template <typename Correct>
std::string QuestionFile(int count, Correct correct) {
  std::string bytes;
  for (int n = 0; n < count; ++n) {
    auto r = MakeQuestion(n, correct(n)).Encoded();
    bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  return bytes;
}
inline std::string QuestionFile(int count) {
  return QuestionFile(count, [](int) { return '1'; });
}

template <typename Record>
std::string Bytes(const Record& r) {
  auto b = r.Encoded();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A game session on a headless console, in a game directory of its own.
struct World : fixture::World {
  explicit World(CivilTime start = {2026, 6, 15, 14, 3, 0, 0})
      : fixture::World(start, fixture::Terminal::kHeadless) {
    game.dir = dir.Path() + "/";
    s.caller.SetSysSwitch(pcbsys::kDisplay, true);
    s.caller.ansi_enabled = true;
  }

  std::string File(std::string_view name) const { return dir.File(name); }
  void Write(std::string_view name, std::string_view bytes) const {
    fixture::WriteFileBytes(File(name), bytes);
  }
  std::string Read(std::string_view name) const { return fixture::ReadFileText(File(name)); }
  bool Exists(std::string_view name) const { return fixture::FileExists(File(name)); }

  fixture::TempDir dir{"game"};
  GameSession game{s};
};

// A second node on the same directory, as another process would be.
struct Node : fixture::World {
  explicit Node(game_test::World& w) : fixture::World(w.clock.Now(), fixture::Terminal::kHeadless) {
    game.dir = w.game.dir;
    game.today = w.game.today;
  }
  GameSession game{s};
};

class GameRunTest : public ::testing::Test, public fixture::DoorWorld {
 public:
  GameRunTest() {
    keys.Attach(console.Screen());
    board.dat.Set(52, "COM1");
    board.users[0].name = "JOHN SMITH";
    WriteConfig({"FOSSIL", "Tallowbrook Test Board", "third line"});
    Write("QUESTION.DAT", QuestionFile(12));
    random.script = {0};  // a newcomer starts at record 0
  }
  void WriteConfig(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    Write("ZORB10.CNF", text);
  }
  void Write(std::string_view name, std::string_view bytes) const {
    fixture::WriteFileBytes(dir.File(name), bytes);
  }
  std::string Read(std::string_view name) const { return fixture::ReadFileText(dir.File(name)); }
  bool Exists(std::string_view name) const { return fixture::FileExists(dir.File(name)); }

  // Runs the whole program; its exit code.
  int Run(const std::vector<std::string>& args) {
    board.WriteAll();
    std::vector<const char*> argv{"/usr/games/zorb10"};
    for (const auto& a : args) argv.push_back(a.c_str());
    InitDoorSession(s, static_cast<int>(argv.size()), argv.data());
    started_ms = clock.MonotonicMs();
    try {
      RunGame(game);
    } catch (const ProgramEnd& end) {
      ComClose(s);
      return end.code;
    }
    ADD_FAILURE() << "RunGame returned";
    return -1;
  }
  int RunLocal() { return Run({"ZORB10.CNF", board.Path(), "LOCAL"}); }
  int RunRemote() { return Run({"ZORB10.CNF", board.Path()}); }

  // Row text of a snapshot, from `column` (from 1) for `width` characters.
  static std::string Text(const ScreenModel& m, int column, int row, int width) {
    return m.RowText(row).substr(static_cast<std::size_t>(column - 1),
                                 static_cast<std::size_t>(width));
  }
  const ScreenModel& Screen() const { return console.Screen(); }

  PlayerRecord StoredPlayer(int index = 0) const {
    std::string bytes = Read("PLAYER.DAT");
    EXPECT_GE(bytes.size(), static_cast<std::size_t>(index + 1) * PlayerRecord::kSize);
    if (bytes.size() < static_cast<std::size_t>(index + 1) * PlayerRecord::kSize) return {};
    return PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) +
                                index * PlayerRecord::kSize);
  }
  HighScores StoredScores() const {
    HighScores hs;
    EXPECT_TRUE(HighScores::Decode(Read("HS.DAT"), hs));
    return hs;
  }

  // The sysop's keyboard, typing by the screen.
  fixture::FakeSysopTerminal& keys = keyboard;
  GameSession game{s};
  int64_t started_ms = 0;
};

}  // namespace game_test
