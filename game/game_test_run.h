// Whole game runs in one test process: a virtual clock, a sysop keyboard
// that types when the screen shows what a step waits for, the scripted
// caller's line, a board directory and a game directory that is the
// current directory while the test runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/door_test_support.h"
#include "files/dos_file.h"
#include "game/game_session.h"
#include "game/game_test_world.h"
#include "game/main_line.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/program_end.h"
#include "platform/sysop_terminal.h"
#include "serial/fake_line.h"
#include "terminal/console.h"
#include "terminal/session.h"
#include "tests/fixtures/board_fixture.h"

namespace game_test {

using ScreenTest = std::function<bool(const ScreenModel&)>;

// Screen conditions for the steps.
inline ScreenTest Always() {
  return [](const ScreenModel&) { return true; };
}
inline ScreenTest RowHas(int row, std::string text) {
  return [row, text](const ScreenModel& m) { return m.RowText(row).find(text) != std::string::npos; };
}
// The countdown of question n is under way: the answers and the eXit
// prompt are up.
inline ScreenTest Countdown(int n) {
  return [n](const ScreenModel& m) {
    return m.At(19, 3).ch == '0' + n && m.RowText(18).find("it game and forfeit") != std::string::npos;
  };
}

// The sysop's keyboard, typing by the screen: each step waits until its
// condition holds on the local screen, then `after_ms` more (virtual), then
// types its keys and runs its action. Steps run one after the other.
class ScriptedKeyboard : public SysopTerminal {
 public:
  explicit ScriptedKeyboard(VirtualClock& clock) : clock_(clock) {
    // Steps are timed on the monotonic clock, as a caller's keys come in
    // time whatever the wall clock says; event times are wall-clock ones.
    clock_.AddEventSource([this]() -> std::optional<int64_t> {
      Arm();
      if (steps_.empty() || !armed_) return std::nullopt;
      int64_t due = armed_at_ + steps_.front().after_ms;
      return clock_.NowMs() + std::max<int64_t>(due - clock_.MonotonicMs(), 1);
    });
  }

  void Attach(const LocalConsole* console) { console_ = console; }

  ScriptedKeyboard& When(ScreenTest test, int64_t after_ms, std::string keys,
                         std::function<void()> action = nullptr) {
    steps_.push_back({std::move(test), after_ms, std::move(keys), std::move(action)});
    return *this;
  }
  ScriptedKeyboard& After(int64_t after_ms, std::string keys) { return When(Always(), after_ms, keys); }
  // Keeps a copy of the first screen on which `test` holds.
  void Snapshot(ScreenTest test) { snapshots_.push_back({std::move(test), std::nullopt, 0}); }
  const ScreenModel* Shot(std::size_t i) const {
    return snapshots_[i].screen ? &*snapshots_[i].screen : nullptr;
  }
  int64_t ShotAt(std::size_t i) const { return snapshots_[i].at_ms; }
  bool Done() const { return steps_.empty(); }
  std::size_t StepsLeft() const { return steps_.size(); }

  bool KeyPressed() override {
    Release();
    return !ready_.empty();
  }
  uint8_t ReadKey() override {
    Release();
    if (ready_.empty()) return 0;
    auto k = static_cast<uint8_t>(ready_.front());
    ready_.pop_front();
    return k;
  }
  // Each redraw of the local screen costs this much virtual time, as a slow
  // screen or line would.
  void SetDrawCost(int64_t ms) { draw_cost_ms_ = ms; }
  void Draw(const ScreenModel&) override { clock_.Advance(draw_cost_ms_); }
  void PassThrough(std::string_view) override {}

 private:
  struct Step {
    ScreenTest test;
    int64_t after_ms;
    std::string keys;
    std::function<void()> action;
  };
  struct Shot_ {
    ScreenTest test;
    std::optional<ScreenModel> screen;
    int64_t at_ms;
  };

  void Arm() {
    if (console_ == nullptr) return;
    for (auto& shot : snapshots_) {
      if (!shot.screen && shot.test(console_->Screen())) {
        shot.screen = console_->Screen();
        shot.at_ms = clock_.MonotonicMs();
      }
    }
    if (!steps_.empty() && !armed_ && steps_.front().test(console_->Screen())) {
      armed_ = true;
      armed_at_ = clock_.MonotonicMs();
    }
  }
  void Release() {
    Arm();
    while (!steps_.empty() && armed_ &&
           clock_.MonotonicMs() >= armed_at_ + steps_.front().after_ms) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      armed_ = false;
      for (char c : step.keys) ready_.push_back(c);
      if (step.action) step.action();
      Arm();
    }
  }

  VirtualClock& clock_;
  int64_t draw_cost_ms_ = 0;
  const LocalConsole* console_ = nullptr;
  std::deque<Step> steps_;
  bool armed_ = false;
  int64_t armed_at_ = 0;
  std::deque<char> ready_;
  std::vector<Shot_> snapshots_;
};

class GameRunTest : public ::testing::Test {
 public:
  GameRunTest() {
    ClearDoorEnvironment();
    ClearHangupSignalled();
    char* cwd = getcwd(nullptr, 0);
    saved_cwd_ = cwd ? cwd : "/";
    std::free(cwd);
    if (chdir(dir.Path().c_str()) != 0) ADD_FAILURE() << "chdir";
    keys.Attach(&console);
    s.open_line = [this](Session&, int, bool, std::string&) {
      return std::unique_ptr<SerialLine>(std::make_unique<ForwardingLine>(line));
    };
    board.dat.Set(52, "COM1");
    board.users[0].name = "JOHN SMITH";
    WriteConfig({"FOSSIL", "Tallowbrook Test Board", "third line"});
    Write("QUESTION.DAT", QuestionFile(12));
    random.script = {0};  // a newcomer starts at record 0
  }
  ~GameRunTest() override {
    if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    ClearDoorEnvironment();
    ClearHangupSignalled();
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
    return m.RowText(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(width));
  }
  const ScreenModel& Screen() const { return console.Screen(); }

  PlayerRecord StoredPlayer(int index = 0) const {
    std::string bytes = Read("PLAYER.DAT");
    EXPECT_GE(bytes.size(), static_cast<std::size_t>(index + 1) * PlayerRecord::kSize);
    if (bytes.size() < static_cast<std::size_t>(index + 1) * PlayerRecord::kSize) return {};
    return PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + index * PlayerRecord::kSize);
  }
  HighScores StoredScores() const {
    HighScores hs;
    EXPECT_TRUE(HighScores::Decode(Read("HS.DAT"), hs));
    return hs;
  }

  fixture::TempDir dir{"game"};
  fixture::Board board;
  VirtualClock clock;
  ScriptedRandom random;
  ScriptedKeyboard keys{clock};
  LocalConsole console{&keys};
  std::vector<std::string> file_reports;
  DosFiles files{clock, [this](std::string_view r) { file_reports.emplace_back(r); }};
  FakeLine line{clock};
  Session s{clock, random, console, files};
  GameSession game{s};
  int64_t started_ms = 0;

 private:
  std::string saved_cwd_;
};

}  // namespace game_test
