// A game session for tests: virtual clock, scripted random numbers, a
// headless console, the file layer, and a temporary game directory.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_file.h"
#include "game/game_session.h"
#include "model/question_record.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "terminal/console.h"
#include "terminal/session.h"
#include "tests/fixtures/board_fixture.h"

namespace game_test {

// Random numbers from a script; 0 once the script is used up.
class ScriptedRandom : public Random {
 public:
  void Seed(uint32_t seed) override { seeds.push_back(seed); }
  int32_t Below(int32_t n) override {
    asked.push_back(n);
    if (n <= 0) return 0;
    if (script.empty()) return 0;
    int32_t v = script.front();
    script.pop_front();
    return v % n;
  }
  std::deque<int32_t> script;
  std::vector<int32_t> asked;
  std::vector<uint32_t> seeds;
};

inline QuestionRecord MakeQuestion(int n, char correct = '1') {
  QuestionRecord q;
  q.question.assign("Question number " + std::to_string(n) + "?");
  for (int k = 0; k < 4; ++k) q.answers[k].assign("Answer " + std::to_string(k + 1) + " of " + std::to_string(n));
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

struct World {
  explicit World(CivilTime start = {2026, 6, 15, 14, 3, 0, 0}) : clock(start) {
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
  VirtualClock clock;
  ScriptedRandom random;
  LocalConsole console{nullptr};
  std::vector<std::string> reports;
  DosFiles files{clock, [this](std::string_view line) { reports.emplace_back(line); }};
  Session s{clock, random, console, files};
  GameSession game{s};
};

// A second node on the same directory, as another process would be.
struct Node {
  explicit Node(World& w) : clock(w.clock.Now()) { game.dir = w.game.dir; game.today = w.game.today; }
  VirtualClock clock;
  ScriptedRandom random;
  LocalConsole console{nullptr};
  DosFiles files{clock, [](std::string_view) {}};
  Session s{clock, random, console, files};
  GameSession game{s};
};

}  // namespace game_test
