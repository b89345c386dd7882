/*
 * Takes a caller through one visit to the game: RunGame checks the files, takes over some of the
 * caller's settings, loads the data, rolls the month when needed, runs the menu and hands back
 * through EndGame. Steps that can fail return a GameErrorCode, which ShowFileError turns into a
 * screen. The order matters: today's date is set before the table is loaded, and the player is
 * loaded before the questions are drawn.
 */
#include "game/main_line.h"

#include <array>
#include <string>

#include "door/door.h"
#include "files/dos_file.h"
#include "game/bulletins.h"
#include "game/game_files.h"
#include "game/game_screen.h"
#include "game/game_session.h"
#include "game/high_scores.h"
#include "game/player_file.h"
#include "game/questions.h"
#include "game/round.h"
#include "game/score_screen.h"
#include "game/screens.h"
#include "model/ascii.h"
#include "platform/program_end.h"
#include "platform/random.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

// The column centres the message on 80 columns without its four-character colour code. The first
// has 44 visible characters: (80 - 44) / 2 + 1 = 19.
struct FileErrorText {
  int column;
  const char* message;
};
// Indexed by error code minus one, so the entries have to stay in the order of the GameErrorCode
// values, and a new code needs its entry at the matching place.
constexpr std::array<FileErrorText, 6> kFileErrors = {{
    {19, "@X0CPLAYER FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
    {18, "@X0CQUESTION FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
    {17, "@X0CHIGH SCORE FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
    {18, "@X0CBULLETIN FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
    {17, "@X0CCONFIGURE FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
    {13, "@X0CQUESTION.DAT DOES NOT EXIST!!!! PLEASE NOTIFY THE SYSOP"},
}};

// The settings the game changes for its duration.
struct SavedSettings {
  int16_t keyboard_timeout = 0;
  std::string page_bell;
  std::string caller_alarm;
};

// The old values are read into the result before anything is overwritten; EndGame needs them to
// put the settings back. Both system fields are two characters wide, hence the blank before the 0.
SavedSettings TakeOverSettings(Session& s) {
  SavedSettings saved{s.bbs.keyboard_timeout, s.caller.SysText(pcbsys::kPageBell, 2),
                      s.caller.SysText(pcbsys::kCallerAlarm, 2)};
  s.bbs.keyboard_timeout = 3;
  s.caller.SetSysText(pcbsys::kPageBell, 2, " 0");
  s.caller.SetSysText(pcbsys::kCallerAlarm, 2, " 0");
  s.sysop->RefreshStatusLine();  // the switches the sysop's rows show
  return saved;
}

// Settings go back before DoorShutdown because control does not return from it. RunGame relies on
// this: its early exits call EndGame with no return after it.
[[noreturn]] void EndGame(Session& s, const SavedSettings& saved) {
  DefaultColour(s);
  s.bbs.keyboard_timeout = saved.keyboard_timeout;
  s.caller.SetSysText(pcbsys::kPageBell, 2, saved.page_bell);
  s.caller.SetSysText(pcbsys::kCallerAlarm, 2, saved.caller_alarm);
  DoorShutdown(s, false);
}

void ShowTooLittleTime(GameSession& game) {
  Session& s = game.s;
  ClearScreen(s);
  ShowAt(s, 15, 12, "@X0FYOU DO NOT HAVE ENOUGH @X8CTIME @X0FLEFT TO STAY ... SEE YA!! ");
  ShowReturning(game, 13);
  PaceWait(s, 10000);
  ClearScreen(s);
}

// Lines for the sysop's screen only, before the session is open.
void LocalLine(Session& s, int column, int row, std::string_view text) {
  s.console.LocalGotoXY(column, row);
  s.console.Write(text);
}

}  // namespace

// All three lines have to be there, although only the second, the board's name, is used. The
// colour code is stored as part of the name, so code that measures the name has to take off four
// characters.
GameErrorCode ReadGameConfig(GameSession& game) {
  TextFile cnf(game.s.files, game.Path(kGameConfigName));
  if (cnf.OpenRead() != 0) return GameErrorCode::kConfigureFile;
  std::array<std::string, 3> lines;
  int read = 0;
  while (read < 3 && !cnf.AtEnd()) lines[read++] = cnf.ReadLine(256);
  cnf.Close();
  if (read < 3) return GameErrorCode::kConfigureFile;
  game.config.bbs_name.assign("@X0C" + lines[1]);
  return GameErrorCode::kNone;
}

bool WriteTest(GameSession& game) {
  // Another node starting at the same moment uses the same file: it may
  // empty ours or delete it before we do. The directory is writable all
  // the same once the create has worked, so a file already gone counts as
  // deleted; only a create or delete that the system refuses fails.
  DosFiles& files = game.s.files;
  std::string name = game.Path(kWriteTestName);
  int h = files.dos_create(name);
  if (h == -1) return false;
  files.dos_lseek(h, 0, 0);  // a clean result before the delete reports its own
  files.dos_close(h);
  files.dos_delete(name);
  int32_t result = files.LastResult();
  return result == 0 || result == kDosFileNotFound;
}

// The player comes first because the questions are drawn from that player's next_question. The
// chain stops at the first failure, so the code names the step that failed and the later ones are
// not tried.
GameErrorCode LoadGameData(GameSession& game) {
  Session& s = game.s;
  ClearScreen(s);
  ShowAt(s, 25, 12, "@X0FSTANDBY.... UPDATING PLAYER FILE");
  GameErrorCode code = GameErrorCode::kNone;
  if (!FindOrCreatePlayer(game, s.caller.user_name)) {
    code = GameErrorCode::kPlayerFile;
  } else if (!ReadHighScores(game)) {
    code = GameErrorCode::kHighScoreFile;
  } else if (!DrawQuestions(game, game.player.next_question)) {
    code = GameErrorCode::kQuestionFile;
  }
  ClearScreen(s);
  return code;
}

void ShowReturning(GameSession& game, int row) {
  Session& s = game.s;
  std::string line = "@X0EReturning you to... " + game.config.bbs_name.str();
  // Takes off two colour codes of four characters, the one at the start and the one inside
  // bbs_name. A name of 10 visible characters gives 20 + 10 = 30 and starts in column 26; above 60
  // the text no longer fits on one row and the name gets the next.
  int visible = static_cast<int>(line.size()) - 8;
  if (visible <= 80) {
    ShowAt(s, (80 - visible) / 2 + 1, row, line);
    return;
  }
  ShowAt(s, 31, row, "@X0EReturning you to.... ");
  int name_length = static_cast<int>(game.config.bbs_name.size()) - 4;
  ShowAt(s, (80 - name_length) / 2 + 1, row + 1, game.config.bbs_name.view());
}

void ShowFileError(GameSession& game, GameErrorCode code) {
  Session& s = game.s;
  ClearScreen(s);
  // A code outside the table shows no message, but the rest of the screen still appears.
  if (auto n = static_cast<std::size_t>(code); n >= 1 && n <= kFileErrors.size()) {
    const FileErrorText& e = kFileErrors[n - 1];
    ShowAt(s, e.column, 11, e.message);
  }
  ShowReturning(game, 13);
  PaceWait(s, 10000);
  DisplayText(s, "@X01");
  ClearScreen(s);
}

// With more than 2 minutes left the caller gets the plain goodbye; at 2 or fewer, the notice about
// time.
void ShowExitMessage(GameSession& game) {
  Session& s = game.s;
  s.watch->CheckTimeLimit();
  if (s.watch->MinutesLeft() > 2) {
    ClearScreen(s);
    ShowReturning(game, 12);
    PaceWait(s, 5000);
    ClearScreen(s);
  } else {
    ShowTooLittleTime(game);
  }
}

// Leaves the loop on Q, after a round that was played or failed, or when the session is ending.
// Whichever it was, a round still waiting to be saved gets its last try and the bulletins are
// written.
void RunMenu(GameSession& game) {
  Session& s = game.s;
  uint8_t choice = ' ';
  s.console.ClearScreen();
  ShowTitle(s);
  // Starts at 1, so the first silence makes it 2, the second 3, and the third finds 3 and quits.
  int timeouts = 1;
  while (choice != 'Q' && !s.Ending()) {
    uint8_t key = GetKeyWithinSilence(s, 30000);
    if (key == kKeyNothing) {
      // The third silence of the whole visit ends it; keys do not reset
      // the count.
      if (timeouts == 3) {
        choice = 'Q';
      } else {
        ++timeouts;
      }
    } else {
      choice = UpperAscii(key);
      if (choice == 0) {
        choice = GetKey(s);  // the second half of an extended key
      } else if (choice == 'P') {
        // Played today: by the record loaded at start-up, or by the stored
        // one when the round would start.
        bool played_today = game.player.last_played == game.today;
        GameErrorCode result = GameErrorCode::kNone;
        if (!played_today) {
          FlushInput(s);
          result = PlayRound(game, &played_today);
        }
        // Tested again because PlayRound may have set it from the stored record. The caller is
        // then told so and stays in the menu, and the result is not looked at.
        if (!played_today) {
          if (result == GameErrorCode::kNone) {
            ShowScores(game);
          } else {
            ShowFileError(game, result);
          }
          choice = 'Q';
        } else {
          ClearScreen(s);
          ShowAt(s, 24, 12, "@X0FSorry, You've already played today.");
          PaceWait(s, 3000);
          ShowTitle(s);
        }
      } else if (choice == 'V') {
        FlushInput(s);
        RefreshHighScores(game);  // other nodes' rounds since this one started
        ShowScores(game);
        s.console.ClearScreen();
        ShowTitle(s);
      } else if (choice == 'I') {
        FlushInput(s);
        ShowInstructions(s);
        s.console.ClearScreen();
        ShowTitle(s);
      }
    }
    // Drops keys typed ahead, so the next choice is one made after the screen was drawn.
    FlushInput(s);
  }
  s.console.ClearScreen();
  if (game.pending_round.due) {
    // The last try: what cannot be saved now is reported as lost.
    GameErrorCode late = LandPendingRound(game);
    // A round that is still due outranks whatever code came back, since the player's points are
    // what was lost.
    if (game.pending_round.due) late = GameErrorCode::kPlayerFile;
    game.pending_round.due = false;
    if (late != GameErrorCode::kNone) ShowFileError(game, late);
  }
  if (!WriteBulletins(game)) ShowFileError(game, GameErrorCode::kBulletinFile);
}

void RunGame(GameSession& game) {
  Session& s = game.s;
  DosFiles& files = s.files;

  // Checked before DoorStartup, while there is no open session to write to, so the text goes to
  // the local screen and the program ends without EndGame.
  if (!FileExists(files, game.Path(kGameConfigName))) {
    s.console.ClearScreen();
    LocalLine(s, 28, 11, "ERROR ZORB10.CNF NOT FOUND\r\n");
    LocalLine(s, 22, 12, "THIS FILE MUST EXIST TO RUN THIS DOOR\r\n");
    DelayMs(s.clock, 5000);
    EndProgram(0);
  }

  DoorStartup(s);
  s.config.door_name = "ZORB10";
  s.random.Seed(static_cast<uint32_t>(MillisecondsSinceMidnight(s.clock)));
  DetectAnsi(s);
  SavedSettings saved = TakeOverSettings(s);

  if (!WriteTest(game)) {
    s.console.ClearScreen();
    LocalLine(s, 32, 13, "ERROR WRITING FILE!");
    DelayMs(s.clock, 5000);
    EndProgram(0);
  }

  // Has to be set before LoadGameData: a table built from nothing takes its period from this date.
  game.today.assign(TodayText(s.clock.Now()));
  game.error_code = ReadGameConfig(game);
  if (game.error_code == GameErrorCode::kNone && !FileExists(files, game.Path(kQuestionFileName))) {
    game.error_code = GameErrorCode::kNoQuestionFile;
  }
  if (game.error_code != GameErrorCode::kNone) {
    ShowFileError(game, game.error_code);
    EndGame(s, saved);
  }

  if (!s.caller.ansi_enabled) {
    DisplayText(s, "YOU MUST HAVE ANSI TO PLAY THIS GAME... SORRY!! ");
    PaceWait(s, 8000);
    EndGame(s, saved);
  }
  // Exactly 5 minutes is still enough to start.
  if (s.watch->MinutesLeft() < 5) {
    ShowTooLittleTime(game);
    EndGame(s, saved);
  }

  game.error_code = LoadGameData(game);
  // Comes before the error test, so a session that is already ending gets no error screen.
  if (s.Ending()) EndGame(s, saved);
  if (game.error_code != GameErrorCode::kNone) {
    ShowFileError(game, game.error_code);
    EndGame(s, saved);
  }

  // Only the month digits are compared, for example 06 today against 05 in the table. The player
  // was loaded before the roll, so the session's copy still has the old month's total and is
  // zeroed to match the file.
  if (Cut(game.today.view(), 2) != game.scores.PeriodMonth()) {
    if (!MonthlyReset(game)) game.error_code = GameErrorCode::kHighScoreFile;
    game.player.total_points = 0;
  }
  // A failed roll shows its error in place of the menu, so no round is played on a table that may
  // still be the old month's.
  if (!s.Ending()) {
    if (game.error_code == GameErrorCode::kNone) {
      RunMenu(game);
      ShowExitMessage(game);
    } else {
      ShowFileError(game, game.error_code);
    }
  }
  EndGame(s, saved);
}
