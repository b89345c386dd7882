/*
 * Drives the sysop's console the way a live session does and checks what the sysop's screen, the
 * caller's line and the session hold afterwards. A test prepares the session, calls Start() to
 * install the console and draw its rows, and queues keys or line input at virtual times. A call
 * such as GetKey() then lets the session find those keys, and a function key comes back as
 * kKeyNothing once its work is done. Some tests call HandleKey() directly and so leave the
 * keyboard out. The fixture's hooks record credits, log lines and time checks, and its shell
 * runner only notes the path it was given.
 */
#include "sysop/sysop_console.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "model/caller_info.h"
#include "platform/key_decoder.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "tests/fixtures/sysop_fixture.h"

namespace {

// Scan codes as they follow the zero byte of an extended key. F1 to F10 run without a gap, so F10
// is 0x3B + 9 = 0x44.
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF6 = 0x40;
constexpr uint8_t kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
constexpr uint8_t kAltI = 0x17, kAltN = 0x31;

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// ---------------------------------------------------------------------------
// The status rows

TEST_F(SysopTest, StatusRowsAtTheFootKeepTheCallerAboveAndSendNothing) {
  // Written before the rows exist, so that setting them up has a cursor position to preserve: one
  // line of output leaves the cursor on row 2.
  console.Write("line one\r\n");
  Start();
  EXPECT_EQ(console.Screen().WindowBottom(), 23);
  EXPECT_EQ(console.WhereY(), 2) << "the caller's output goes on where it was";
  const std::string caller = Row(24), switches = Row(25);
  for (const char* part : {"JOHN DOE", "Node 3", "Sec 20", "28800", "Used 5", "Left 55"})
    EXPECT_TRUE(Contains(caller, part)) << part << " in " << caller;
  for (const char* part : {"Prn Off", "Bell Off", "Alarm Off", "Cap Off", "Disp On", "F1 Keys"})
    EXPECT_TRUE(Contains(switches, part)) << part << " in " << switches;
  EXPECT_EQ(console.Screen().At(1, 24).attr, 0x70);  // black on light grey
  EXPECT_EQ(console.Screen().At(80, 25).attr, 0x70);
  // The rows are drawn on the local console alone; a single byte on the line here would mean that
  // the caller sees them too.
  EXPECT_TRUE(line.Sent().empty());

  // A screenful of the caller's output scrolls above the rows, never into them.
  for (int i = 0; i < 40; ++i) DisplayPlainLine(s, "caller text " + std::to_string(i));
  // Each line ends by moving the cursor down. The caller's window ends at row 23, so after the
  // last line the cursor stands on 23 and "caller text 39" is on 22.
  EXPECT_TRUE(Contains(Row(24), "JOHN DOE")) << Screen();
  EXPECT_TRUE(Contains(Row(22), "caller text 39")) << Screen();
  EXPECT_FALSE(Contains(line.Sent(), "JOHN DOE"));
}

TEST_F(SysopTest, RedrawLeavesCursorWindowAndAttributeAlone) {
  Start();
  // Leaves a colour and a column that a redraw would not produce by itself. The rows are painted
  // through the same console, so a redraw that did not put its state back would recolour or
  // misplace the caller's next output.
  console.Write("\x1b[1;33mabc");
  const int x = console.WhereX(), y = console.WhereY();
  const uint8_t attr = console.TextAttribute();
  hooks.minutes_left = 7;
  sysop->RefreshStatusLine();
  EXPECT_TRUE(Contains(Row(24), "Left 7"));
  EXPECT_EQ(console.WhereX(), x);
  EXPECT_EQ(console.WhereY(), y);
  EXPECT_EQ(console.TextAttribute(), attr);
  EXPECT_EQ(console.Screen().WindowBottom(), 23);
}

TEST_F(SysopTest, GetKeyRefreshesTheRowsWhileItWaits) {
  Start();
  hooks.minutes_left = 42;
  // The key arrives 31 virtual seconds in, and the test itself asks for no refresh. "Left 42" can
  // therefore only appear if the wait inside GetKey() redraws the rows.
  line.TypeAt(At(31000), "x");
  EXPECT_EQ(GetKey(s), 'x');
  EXPECT_TRUE(Contains(Row(24), "Left 42"));
}

TEST_F(SysopTest, ClearGivesTheWholeScreenBack) {
  Start();
  sysop->ClearStatusLine();
  EXPECT_EQ(console.Screen().WindowBottom(), 25);
  EXPECT_EQ(Row(24), std::string(80, ' '));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_FALSE(sysop->StatusShown());
  // A first refresh sets the rows up, so the console has to tell "cleared" from "not yet set up".
  // Otherwise a late refresh would draw rows on a screen already given back.
  sysop->RefreshStatusLine();  // nothing comes back after the end
  EXPECT_EQ(Row(25), std::string(80, ' '));
}

TEST_F(SysopTest, F1TogglesTheKeyHelp) {
  Start();
  sysop->HandleKey(kF1);
  EXPECT_TRUE(sysop->HelpShown());
  EXPECT_TRUE(Contains(Row(24), "F8 Hang up")) << Row(24);
  EXPECT_TRUE(Contains(Row(24), "F10 Chat")) << Row(24);
  EXPECT_TRUE(Contains(Row(25), "Alt-N Node status")) << Row(25);
  sysop->HandleKey(kF1);
  EXPECT_TRUE(Contains(Row(24), "JOHN DOE"));
}

TEST_F(SysopTest, ATinyScreenHasNoStatusRows) {
  // With four rows there is no room to take two away. The window bottom stays at 4, so the caller
  // keeps the whole screen.
  console.Init(false, 4);
  Start();
  EXPECT_FALSE(sysop->StatusShown());
  EXPECT_EQ(console.Screen().WindowBottom(), 4);
}

// ---------------------------------------------------------------------------
// The function keys, read by GetKey from the local keyboard

struct KeyCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  uint8_t scan;
  // Takes the session and hooks as arguments because the table is built before a fixture exists;
  // the lambdas have nothing to capture.
  std::function<void(Session&, fixture::RecordingHooks&)> expect;
};

class FunctionKeyTest : public SysopTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(FunctionKeyTest, KeyHasItsEffect) {
  Start();
  TypeExtended(0, GetParam().scan);
  EXPECT_EQ(GetKey(s), kKeyNothing);
  // Checked before the case's own expectations, because a case may itself write output, as
  // F9_LocalDisplayOff does with DisplayPlain().
  EXPECT_EQ(line.Sent(), "") << "nothing of it goes to the caller";
  GetParam().expect(s, hooks);
}

const KeyCase kKeyCases[] = {
    {"F2_LocksOut", kF2,
     [](Session& s, fixture::RecordingHooks&) {
       // The level is held twice, as a field and as a byte of the users record. The fixture sets
       // both to 20, so a lock-out that changed only one of them fails here.
       EXPECT_EQ(s.caller.security_level, 0);
       EXPECT_EQ(s.caller.user_record[users::kSecurityByte], 0) << "the users record keeps it";
       EXPECT_FALSE(s.Ending()) << "the time check ends the call, not the key";
     }},
    {"F3_PrinterCopy", kF3,
     [](Session& s, fixture::RecordingHooks&) {
       EXPECT_TRUE(s.out.printer_copy);
       EXPECT_TRUE(Contains(s.console.Screen().RowText(25), "Prn On"));
     }},
    {"F4_PageBell", kF4,
     [](Session& s, fixture::RecordingHooks&) {
       EXPECT_TRUE(s.caller.SysSwitch(pcbsys::kPageBell));
       // The switch is stored as two characters of text: "-1" for on, " 0" for off. Checking the
       // text as well as SysSwitch() pins down the stored form.
       EXPECT_EQ(s.caller.SysText(pcbsys::kPageBell, 2), "-1");
     }},
    {"F6_CallerAlarm", kF6,
     [](Session& s, fixture::RecordingHooks&) {
       EXPECT_EQ(s.caller.SysText(pcbsys::kCallerAlarm, 2), "-1");
     }},
    {"F8_HangsUp", kF8,
     [](Session& s, fixture::RecordingHooks& h) {
       EXPECT_EQ(s.end.reason, CallEnd::kSysopHungUp);
       EXPECT_TRUE(s.Ending());
       // Read on both sides of Ending(), to show that asking whether the call ends does not
       // replace the reason the key has set.
       EXPECT_EQ(s.end.reason, CallEnd::kSysopHungUp);
       EXPECT_EQ(h.logged, std::vector<std::string>{"Hung Up by the Sysop"});
       EXPECT_EQ(GetKey(s), kKeyEnding) << "the next wait ends the call";
     }},
    {"F9_LocalDisplayOff", kF9,
     [](Session& s, fixture::RecordingHooks&) {
       EXPECT_EQ(s.caller.SysText(pcbsys::kDisplay, 2), " 0");
       DisplayPlain(s, "unseen");
       EXPECT_FALSE(Contains(s.console.Screen().Dump(), "unseen"));
     }},
    {"Up_OneMinuteMore", KeyDecoder::kUp,
     [](Session&, fixture::RecordingHooks& h) { EXPECT_EQ(h.credits, std::vector<int32_t>{60}); }},
    {"Down_OneMinuteLess", KeyDecoder::kDown,
     [](Session&, fixture::RecordingHooks& h) { EXPECT_EQ(h.credits, std::vector<int32_t>{-60}); }},
    {"PgUp_TenMinutesMore", KeyDecoder::kPgUp,
     [](Session&, fixture::RecordingHooks& h) { EXPECT_EQ(h.credits, std::vector<int32_t>{600}); }},
    {"PgDn_TenMinutesLess", KeyDecoder::kPgDn,
     [](Session&, fixture::RecordingHooks& h) {
       // Credits are in seconds, negative to take time away: ten minutes less is -600. Comparing
       // the whole list also shows that one key press gives exactly one credit.
       EXPECT_EQ(h.credits, std::vector<int32_t>{-600});
     }},
    {"AltN_NodeStatus", kAltN,
     [](Session& s, fixture::RecordingHooks&) {
       EXPECT_TRUE(Contains(s.console.Screen().RowText(25), "Node 3 status 0"));
     }},
};

// The generator makes names such as Table/FunctionKeyTest.KeyHasItsEffect/F2_LocksOut, so a
// failure names its key instead of an index.
INSTANTIATE_TEST_SUITE_P(Table, FunctionKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& p) { return std::string(p.param.name); });

// In a local session the record in hand is the sysop's own, written back to
// the users file at the end: F2 must not lock the sysop out of the board.
TEST_F(SysopTest, F2InALocalSessionLocksNobodyOut) {
  s.caller.local_login = true;
  s.line = nullptr;
  Start();
  const int16_t level = s.caller.security_level;
  // The whole record is kept, not just its security byte, so a change anywhere in it would show.
  const auto record = s.caller.user_record;
  TypeExtended(0, kF2);
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_EQ(s.caller.security_level, level);
  EXPECT_EQ(s.caller.user_record, record);
  EXPECT_TRUE(Contains(Row(25), "No caller to lock out")) << Row(25);
  EXPECT_FALSE(s.Ending());
}

TEST_F(SysopTest, KeysNotInTheTableDoNothing) {
  Start();
  const CallerInfo before = s.caller;
  const std::string rows = Row(24) + Row(25);
  // 'x' stands here for the scan code 0x78 after a zero byte, not for a typed letter. An unknown
  // code must be swallowed as kKeyNothing and not leak through as a plain character.
  for (uint8_t scan : {KeyDecoder::kF11, KeyDecoder::kHome, uint8_t{'x'}, uint8_t{0x1E}}) {
    TypeExtended(0, scan);
    EXPECT_EQ(GetKey(s), kKeyNothing);
  }
  EXPECT_EQ(s.caller.pcbsys_image, before.pcbsys_image);
  EXPECT_EQ(s.caller.user_record, before.user_record);
  EXPECT_EQ(s.caller.security_level, before.security_level);
  EXPECT_TRUE(hooks.credits.empty());
  EXPECT_FALSE(s.out.printer_copy);
  EXPECT_FALSE(s.Ending());
  EXPECT_EQ(Row(24) + Row(25), rows);
}

TEST_F(SysopTest, KeysPressedWhileOutputRunsAreHandledThere) {
  Start();
  TypeExtended(0, KeyDecoder::kPgUp);
  DisplayPlain(s, "some output");
  EXPECT_EQ(hooks.credits, std::vector<int32_t>{600});
  // Output looks at the keyboard as it runs. The function key must be acted on there and not saved
  // as type-ahead, or a later read would meet it again.
  EXPECT_TRUE(s.out.type_ahead.empty());
}

TEST_F(SysopTest, F7CaptureOnAndOff) {
  fixture::TempDir dir{"sysop"};
  s.config.capture_file = dir.File("CAPTURE.OUT");
  Start();
  sysop->HandleKey(kF7);
  ASSERT_TRUE(s.out.capture && s.out.capture->IsOpen());
  EXPECT_TRUE(Contains(Row(25), "Cap On"));
  DisplayPlain(s, "copied");
  sysop->HandleKey(kF7);
  EXPECT_FALSE(s.out.capture);
  // Read back after the second F7 has released the capture, so the text must be complete on disk.
  // The exact match also shows that the status rows redrawn meanwhile are not captured.
  std::ifstream in(dir.File("CAPTURE.OUT"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "copied");
}

TEST_F(SysopTest, F7WithoutACaptureFileSaysSo) {
  Start();
  sysop->HandleKey(kF7);
  EXPECT_FALSE(s.out.capture);
  EXPECT_TRUE(Contains(Row(25), "No capture file")) << Row(25);
  // The message gives way by the virtual clock: 11 seconds later, a refresh draws the switches in
  // its place.
  clock.Advance(11000);
  sysop->RefreshStatusLine();
  EXPECT_TRUE(Contains(Row(25), "Cap Off")) << "the message goes after a while";
}

// ---------------------------------------------------------------------------
// Shell

TEST_F(SysopTest, F5RunsTheShellOnTheSysopsTerminalAndTheCallWaits) {
  s.caller.local_login = true;  // the sysop at the door's own keyboard
  SysopConsoleOptions options;
  options.shell = "/bin/bash";
  Start(std::move(options));
  TypeExtended(0, kF5);
  // Starts at -1, a count restores() would not give, so a shell that never ran cannot pass for one
  // that did.
  int restores_in_shell = -1;
  // May be set after Start(), because the fixture's shell runner looks at during_shell when it is
  // called. The count is taken inside the shell, which proves that the terminal was restored
  // before the shell began and not just afterwards.
  during_shell = [&] {
    restores_in_shell = keyboard.restores();
    clock.Advance(5 * 60000);  // five minutes at the shell
  };
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_EQ(shells, std::vector<std::string>{"/bin/bash"});
  EXPECT_EQ(restores_in_shell, 1) << "the terminal is put back around the shell";
  EXPECT_TRUE(Contains(Screen(), "please wait")) << Screen();
  EXPECT_TRUE(Contains(Screen(), "Thank you for waiting"));
  EXPECT_EQ(s.out.line_count, kLinesCancelled) << "line input redraws its prompt";
  EXPECT_TRUE(hooks.clock_forgotten) << "the time at the shell is not a change of the clock";
  EXPECT_FALSE(s.Ending());
}

// In a remote call the door's own keyboard may be the caller's (a host that
// relays the caller through a pty gives the door that pty): the sysop's
// powers over the machine stay with zorbwatch and local sessions, while
// the keys that only act on the call still work.
TEST_F(SysopTest, ARemoteCallsKeyboardOpensNoShellAndNoKeyFile) {
  fixture::TempDir dir{"sysop"};
  std::ofstream(dir.File("keys.txt")) << "P1\r";
  Start();
  for (uint8_t scan : {kF5, kAltI}) {
    TypeExtended(0, scan);
    // A real file's name is waiting, so if Alt-I did prompt, the file would open and the test
    // would fail; a refusal cannot be mistaken for a missing file.
    keyboard.TypeAt(At(0), dir.File("keys.txt") + "\r");
    EXPECT_EQ(GetKey(s), kKeyNothing);
    EXPECT_TRUE(shells.empty());
    EXPECT_FALSE(sysop->KeyFileOpen());
    EXPECT_TRUE(Contains(Row(25), "from zorbwatch")) << Row(25);
    EXPECT_EQ(line.Sent(), "") << "the caller is not told to wait";
    // The refused key leaves the typed name unread. Without this, its characters would be what the
    // next GetKey() returns.
    FlushInput(s);
  }
  TypeExtended(0, KeyDecoder::kPgUp);
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_EQ(hooks.credits, std::vector<int32_t>{600});
}

TEST_F(SysopTest, NoShellWithoutATerminalOfTheSysops) {
  LocalConsole headless;
  Session t{clock, random, headless, files};
  hooks.InstallIn(t, /*sysop_features=*/false);
  // The line is attached so that anything sent to the caller by mistake would be recorded.
  t.line = &line;
  t.caller.local_login = true;
  SysopConsoleOptions options;
  options.watch_dir = "";
  options.run_shell = [this](const std::string& p) {
    shells.push_back(p);
    return 0;
  };
  // Declared after the session it refers to, so it is destroyed first.
  SysopConsole console_here(t, options);
  t.sysop = &console_here;
  console_here.StatusLineSetup();
  console_here.HandleKey(kF5);
  EXPECT_TRUE(shells.empty()) << "never a shell on the caller's line";
  EXPECT_TRUE(line.Sent().empty());
  EXPECT_TRUE(Contains(headless.Screen().RowText(25), "No terminal"));

  // A screen of the sysop's, but standard input is no terminal.
  s.caller.local_login = true;
  SysopConsoleOptions no_tty;
  no_tty.shell_terminal = [] { return false; };
  Start(no_tty);
  sysop->HandleKey(kF5);
  EXPECT_TRUE(shells.empty());
  EXPECT_TRUE(Contains(Row(25), "No terminal")) << Row(25);
}

// ---------------------------------------------------------------------------
// Chat

TEST_F(SysopTest, ChatShowsBothSidesOnBothScreensUntilEsc) {
  Start();
  // A game's screen with colours, the cursor in mid-row.
  DisplayPlain(s, "\x1b[2J\x1b[3;5H\x1b[0;1;33mQUIZZARO\x1b[5;1H\x1b[0;32mYour choice? ");
  // Taken after the game has drawn and before F10, as the picture the chat must bring back.
  const std::string game_screen = Screen();
  const auto line_count = s.out.line_count;
  TypeExtended(0, kF10);
  // The times are spread out so that the order of both sides can be checked in what was sent: "Hi"
  // at 1 s, "Yo" at 2 s, "!" at 3 s. Esc at 125 s makes two full minutes, hence the single credit
  // of 120.
  keyboard.TypeAt(At(1000), "Hi");
  line.TypeAt(At(2000), "Yo\r");
  keyboard.TypeAt(At(3000), "!");
  keyboard.TypeAt(At(125000), "\x1b");  // a little over two minutes of chat
  EXPECT_EQ(GetKey(s), kKeyNothing);

  const std::string sent = line.Sent();
  const std::string sysop_colour = "\x1b[0;1;36m", caller_colour = "\x1b[0;1;32m";
  std::size_t hi = sent.find(sysop_colour + "Hi");
  std::size_t yo = sent.find(caller_colour + "Yo\r\n");
  std::size_t bang = sent.find(sysop_colour + "!");
  ASSERT_NE(hi, std::string::npos) << sent;
  ASSERT_NE(yo, std::string::npos) << sent;
  ASSERT_NE(bang, std::string::npos) << sent;
  EXPECT_LT(hi, yo);
  EXPECT_LT(yo, bang);
  // At its end the game's screen is back on both sides, chat lines gone,
  // the cursor and colour where the game left them.
  EXPECT_EQ(Screen(), game_screen);
  EXPECT_FALSE(Contains(Screen(), "HiYo"));
  // The last clear-screen begins the redraw that ends the chat, so the search starts there and
  // passes over the game's own output.
  const std::string redraw = sent.substr(sent.rfind("\x1b[2J"));
  EXPECT_TRUE(Contains(redraw, "\x1b[3;1H\x1b[0;37;40m    \x1b[0;1;33;40mQUIZZARO")) << redraw;
  // "Your choice? " is 13 characters from column 1 of row 5, so the cursor belongs at column 14,
  // in the game's green.
  EXPECT_TRUE(redraw.ends_with("\x1b[5;14H\x1b[0;32;40m")) << redraw;
  EXPECT_FALSE(Contains(sent, "End of the chat"));
  EXPECT_GT(hooks.time_checks_in_chat, 0) << "the time check sees the chat";
  EXPECT_FALSE(sysop->SysopChatActive());
  EXPECT_EQ(hooks.credits, std::vector<int32_t>{120}) << "the chat's minutes are not counted";
  EXPECT_TRUE(s.out.function_keys_enabled);
  // The game's wait goes on: no cancel, its line count as it was.
  EXPECT_EQ(s.out.line_count, line_count);
  EXPECT_FALSE(s.Ending());
}

TEST_F(SysopTest, ACallerWithoutAnsiIsToldTheChatIsOver) {
  Start();
  s.caller.ansi_enabled = false;
  TypeExtended(0, kF10);
  keyboard.TypeAt(At(1000), "\x1b");
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_TRUE(Contains(line.Sent(), "End of the chat."));
  // Without ANSI the old screen cannot be redrawn for the caller. A line of text ends the chat
  // instead, and the cancelled line count lets the game begin its screen afresh.
  EXPECT_FALSE(Contains(line.Sent(), "\x1b[2J"));
  EXPECT_EQ(s.out.line_count, kLinesCancelled) << "the game's screen starts again";
}

TEST_F(SysopTest, ChatEndsWithF10AndTheShortRestIsKeptForNextTime) {
  Start();
  TypeExtended(0, kF10);
  TypeExtended(40000, kF10);
  EXPECT_EQ(GetKey(s), kKeyNothing);
  // 40 seconds is less than a minute, so nothing is credited yet. The second chat runs from 40 s
  // to 70 s; 40 + 30 = 70 seconds gives one credit of 60.
  EXPECT_TRUE(hooks.credits.empty());
  TypeExtended(40000, kF10);
  TypeExtended(70000, kF10);
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_EQ(hooks.credits, std::vector<int32_t>{60}) << "40 s and 30 s make a minute";
}

TEST_F(SysopTest, ALostCarrierEndsTheChatAndTheCall) {
  Start();
  TypeExtended(0, kF10);
  line.DropCarrierAt(At(5000));
  // The chat returns like any other function key even though the call is over; the end is seen
  // through Ending().
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_TRUE(s.Ending());
  EXPECT_FALSE(sysop->SysopChatActive());
  EXPECT_FALSE(Contains(line.Sent(), "End of the chat"));
}

// ---------------------------------------------------------------------------
// Keys from a file

TEST_F(SysopTest, AltIReadsKeysFromTheFileTheSysopNames) {
  fixture::TempDir dir{"sysop"};
  const std::string name = dir.File("keys.txt");
  std::ofstream(name) << "P1\r";
  // Alt-I is refused from the keyboard of a remote call, so the session must be local.
  s.caller.local_login = true;
  Start();
  TypeExtended(0, kAltI);
  keyboard.TypeAt(At(0), name + "\r");
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_TRUE(sysop->KeyFileOpen());
  EXPECT_TRUE(Contains(Row(24), "FILE"));
  EXPECT_TRUE(KeyWaiting(s)) << "every wait sees the file's keys";
  EXPECT_EQ(GetKeyWithin(s, 1000), 'P');
  EXPECT_EQ(GetKey(s), '1');
  // Keys from the file count as the sysop's own, not the caller's.
  EXPECT_FALSE(s.in.last_key_remote);
  EXPECT_EQ(GetKey(s), '\r');
  // The file's last key has been read by now, but the file is closed only when a further key is
  // sought. That same wait then goes on to the keyboard and returns 'z'.
  keyboard.TypeAt(At(0), "z");
  EXPECT_EQ(GetKey(s), 'z') << "at its end the file is closed";
  EXPECT_FALSE(sysop->KeyFileOpen());
  EXPECT_FALSE(Contains(Row(24), "FILE"));
}

TEST_F(SysopTest, AltIWithAMissingFileOrEscOpensNothing) {
  s.caller.local_login = true;
  Start();
  TypeExtended(0, kAltI);
  keyboard.TypeAt(At(0), "/no/such/file\r");
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_FALSE(sysop->KeyFileOpen());
  EXPECT_TRUE(Contains(Row(25), "Cannot open /no/such/file")) << Row(25);

  TypeExtended(0, kAltI);
  // Esc in mid-name drops the prompt together with the letters typed so far.
  keyboard.TypeAt(At(0), "abc\x1b");
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_FALSE(sysop->KeyFileOpen());
}

TEST_F(SysopTest, AltIGivesUpWhenTheSysopTypesNothing) {
  s.caller.local_login = true;
  Start();
  TypeExtended(0, kAltI);
  // Returns without a key being queued, because the prompt gives up on virtual time; the caller's
  // row is then back in place.
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_FALSE(sysop->KeyFileOpen());
  EXPECT_TRUE(Contains(Row(24), "JOHN DOE"));
}

// ---------------------------------------------------------------------------
// The More prompt's hooks

TEST_F(SysopTest, HelpTopicFromTheBoardsHelpDirectoryOrBuiltIn) {
  fixture::TempDir dir{"sysop"};
  std::ofstream(dir.File("QRVMORE")) << "The board's own help\r\n";
  Start();
  sysop->ShowHelpTopic("QRVMORE");
  EXPECT_TRUE(Contains(line.Sent(), "NS")) << "no help directory: the built-in lines";
  EXPECT_FALSE(Contains(line.Sent(), "own help"));

  // The built-in lines must go first, or their "NS" would still be found by the last check.
  line.ClearSent();
  s.bbs.help_file = dir.Path() + "/";
  sysop->ShowHelpTopic("QRVMORE");
  EXPECT_TRUE(Contains(line.Sent(), "The board's own help")) << line.Sent();
  EXPECT_FALSE(Contains(line.Sent(), "NS"));
}

}  // namespace
