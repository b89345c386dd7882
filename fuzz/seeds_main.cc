// Writes the seed inputs of the fuzz targets into <corpus>/<target>/seed-*,
// the board formats built from named fields. Usage: fuzz_seeds CORPUS_DIR
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/drop_fixtures.h"
#include "model/caller_info.h"
#include "tests/fixtures/board_fixture.h"

namespace fs = std::filesystem;

namespace {

// Set once by main before the seed functions run, since Seed builds its paths on it; while empty,
// the paths would be relative to the working directory.
fs::path root;

// Two seeds of one target need different names, or they share one path. The bytes carry their own
// length, so NULs inside an input reach the file writer, provided the caller built the string with
// an explicit length.
void Seed(const std::string& target, const std::string& name, std::string_view bytes) {
  fs::create_directories(root / target);
  fixture::WriteFileBytes((root / target / ("seed-" + name)).string(), bytes);
}

std::string Str(const fixture::Bytes& b) { return std::string(b.begin(), b.end()); }

// pcboard_sys: mode byte, PCBOARD.SYS length, PCBOARD.SYS, users file.
std::string SysInput(uint8_t flags, const fixture::PcbSys& sys,
                     const std::vector<fixture::UserRecord>& users) {
  const std::string image = Str(sys.FileBytes());
  std::string out;
  // The pcboard_sys target takes this byte modulo 6 as an index into "-NRBGX" and its top bit as
  // the expiry check: 0 gives '-', 1 gives 'N', and 0x80 gives 'R' (128 % 6 = 2) with the check
  // on.
  out += static_cast<char>(flags);
  // Low byte first, as the target reads it: an image of 300 bytes gives 2C 01. A wrong length
  // would move the border between PCBOARD.SYS and the users file.
  out += static_cast<char>(image.size() & 0xFF);
  out += static_cast<char>(image.size() >> 8);
  return out + image + Str(fixture::UsersFile(users));
}

void PcbSysSeeds() {
  fixture::PcbSys sys;
  fixture::UserRecord user;
  Seed("pcboard_sys", "caller", SysInput(0, sys, {user}));

  fixture::PcbSys third = sys;
  third.user_record_number = 3;
  third.tail = fixture::Bytes(60, 0xAA);
  Seed("pcboard_sys", "third-record-tail", SysInput(1, third, {user, user, user}));

  fixture::PcbSys local = sys;
  local.connect_speed = "Local";
  local.user_record_raw = "  ";
  local.graphics = '7';
  Seed("pcboard_sys", "local-no-record", SysInput(2, local, {}));

  fixture::PcbSys nobody = sys;
  nobody.full_name_first_byte = ' ';
  Seed("pcboard_sys", "no-caller", SysInput(1, nobody, {user}));

  fixture::PcbSys minus = sys;
  minus.user_record_raw = "-1";
  Seed("pcboard_sys", "record-minus-one", SysInput(0, minus, {user}));

  fixture::PcbSys short_sys = sys;
  short_sys.length = 100;
  Seed("pcboard_sys", "short-image", SysInput(0, short_sys, {user}));

  fixture::UserRecord expired = user;
  expired.expiry_date = "940101";
  expired.last_conference_byte = 0xFF;
  expired.last_conference_word = 300;
  Seed("pcboard_sys", "expired-user", SysInput(0x80, sys, {expired}));

  fixture::PcbSys beyond = sys;
  // Record 9 is asked for while the users file holds a single record.
  beyond.user_record_number = 9;
  Seed("pcboard_sys", "record-beyond-file", SysInput(0, beyond, {user}));
}

void PcbDatSeeds() {
  // Q: is also the system_dir that the pcboard_dat target sets. That target takes its whole input
  // as the file, so these seeds have no leading control bytes.
  fixture::PcbDat dat = fixture::PcbDat::ForBoard("Q:");
  Seed("pcboard_dat", "board", dat.Text());

  fixture::PcbDat net = dat;
  net.Set(1, "PCBoard Version     14.5a").Set(90, "-1").Set(91, "7").Set(111, "1");
  net.Set(112, "-1").Set(113, "23:30").Set(114, "10").Set(116, "-1");
  Seed("pcboard_dat", "network-event", net.Text());

  fixture::PcbDat odd = dat;
  odd.line_end = "\n";
  odd.ctrl_z_at_end = true;
  // Among the values, 99999 and -40000 both lie outside the range of a signed 16-bit number.
  odd.Set(1, "PCBoard Version 15").Set(52, "  COM2  # the modem").Set(89, "99999");
  odd.Set(93, "-40000").Set(110, "37;44;1;5;7;8").Set(96, ".ARCHIVE");
  Seed("pcboard_dat", "odd-values", odd.Text());

  fixture::PcbDat cut = dat;
  cut.count = 40;
  Seed("pcboard_dat", "cut-short", cut.Text());
  Seed("pcboard_dat", "empty", "");
}

void MacroSeeds() {
  const std::string image = Str(fixture::PcbSys{}.Image());
  const std::string record = Str(fixture::UserRecord{}.Record());
  // Read by the macros target low byte first: E8 03 is 1000 for p5, 07 00 is 7 for p6, 40 E2 01 00
  // is 123456 for p7, and the last four bytes go to p8 unchanged. The explicit length keeps the
  // NULs. E8 is even, so the target leaves ANSI off.
  const std::string numbers("\xE8\x03\x07\x00\x40\xE2\x01\x00\x00\x00\x1A\x8B", 12);
  // The order must match the target's reads: four fields ended by NUL, then image, record and
  // numbers with nothing between them, so a change in the size of either block shifts what
  // follows. The values for $3$ and $4$ are macros themselves.
  auto input = [&](std::string_view text) {
    return std::string(text) + '\0' + "two" + '\0' + "$FIRST$" + '\0' + "@USER@" + '\0' + image +
           record + numbers;
  };
  Seed("macros", "greeting", input("$GREEN$Thanks for calling, $FIRST$! @CLS@@X1FHi @USER@"));
  Seed("macros", "caller-values",
       input("@CITY@ @HOMEPHONE@ @DATAPHONE@ @SECURITY@ @NUMTIMESON@ @LASTDATEON@ "
             "@LASTTIMEON@ @EXPDATE@ @UPFILES@ @DLFILES@ @DLBYTES@ @UPBYTES@ @DAYBYTES@"));
  Seed("macros", "session-values",
       input("@SYSDATE@ @SYSTIME@ @TIMELEFT@ @TIMELIMIT@ @TIMEUSED@ @BPS@ @BYTELIMIT@ "
             "@BYTESLEFT@ @EVENT@ @INCONF@ @BOARDNAME@ $NODE$ $CONF$ $CONFNUM$ $SYSOP$"));
  Seed("macros", "parameters", input("$2$ $3$ $4$ $5W$ $6W$ $7L$ $8S$ $NAME$ $TIME$ $@"));
  Seed("macros", "colours",
       input("$RED$r$BLUE$b$CYAN$c$GRAY$g$MAGENTA$m$WHITE$w$YELLOW$y$DEFAULT$ @X0E@X8F@X@X"
             "$CLREOL$ $B$ $C$ $N$ $R$ $YES$ $NO$ $NONSTOP$ @BEEP@"));
  // 200 + 6 * 7 + 2 * 6 = 254 characters before expansion, one under the 255 that the target
  // allows an expanded text.
  Seed("macros", "long",
       input(std::string(200, 'x') + "$FIRST$$FIRST$$FIRST$$FIRST$$FIRST$$FIRST$@USER@@USER@"));
}

void AnsiSeeds() {
  // The length 2 is needed because the first byte is NUL; without it both leading bytes would be
  // lost.
  Seed("ansi_console", "clear-and-colour",
       std::string("\x00\x03", 2) + "\x1b[2J\x1b[1;33;44mYellow on blue\x1b[0m\r\nplain");
  Seed("ansi_console", "cursor",
       std::string("\x02\x00", 2) +
           "\x1b[10;20HA\x1b[5AB\x1b[3BC\x1b[7CD\x1b[2DE\x1b[sF\x1b[1;1H\x1b[uG\x1b[K\x1b[H\x1b[f");
  // 65535 and 65536 sit on either side of the 16-bit limit, and 99999999999 does not fit in 32
  // bits.
  Seed("ansi_console", "params",
       std::string("\x05\x10", 2) +
           "\x1b[;;;;;;;;;;;;;;1m\x1b[65535;65536H\x1b[99999999999m\x1b[0;1;5;7;30;47m\x1b[=7h");
  Seed("ansi_console", "teletype",
       std::string("\x00\x01", 2) + std::string(100, 'a') + "\r\n\b\b\a\t\f" +
           std::string(30, '\n') + "end");
  Seed("ansi_console", "cp437",
       std::string("\x00\x07", 2) + "\xC9\xCD\xCD\xBB\r\n\xBA\xDB\xB0\xBA\x1b");
}

void InputSeeds() {
  // The input_line target takes the first byte modulo 82 as the maximum and the second as flags,
  // so 14 01 means 20 characters with echo.
  Seed("input_line", "word", std::string("\x14\x01", 2) + "hello\r");
  Seed("input_line", "editing",
       std::string("\x0A\x01", 2) +
           "abc\b\x7f"
           "d\tx\x1b"
           "yz\x18\x05\r");
  // Maximum 3, flags 1 + 2 for echo and auto-enter: nine digits and no CR.
  Seed("input_line", "auto-enter", std::string("\x03\x03", 2) + "123456789");
  Seed("input_line", "local-keys", std::string("\x20\x05", 2) + "local keys\r\x00;more\r");
  // 0x49 is 1 + 8 + 64: echo, allow_all_input and 7 ms between keys.
  Seed("input_line", "filtered", std::string("\x50\x49", 2) + "\x01\x02\x80\x9F\xE0\xFF\xFA ok\r");
  // The literal is split after \x0b because a hex escape swallows every hex digit that follows it,
  // and c and d are both hex digits.
  Seed("input_line", "ctrl-k",
       std::string("\x10\x61", 2) +
           "ab\x0b"
           "cd\r ns  NS\r");
  Seed("input_line", "full", std::string("\x05\x01", 2) + "toolongforthisline\r");
}

void ConverterSeeds() {
  auto group = [](std::string q, std::string a, std::string b, std::string c, std::string d,
                  std::string right) {
    return q + "\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n" + d + "\r\n" + right + "\r\n";
  };
  const std::string one = group("Which planet is red?", "Venus", "Mars", "Jupiter", "Saturn", "2");
  Seed("converter_text", "one", one);
  Seed("converter_text", "three",
       one + group("Legs of a spider?", "6", "8", "10", "12", "2") +
           group("@X0ECoded", "a", "b", "c", "d", "4"));
  // A well-formed group comes first; the later ones differ from it by a 65-character question, a
  // 31-character answer, a right answer of 5 among four, and an empty right answer.
  Seed("converter_text", "invalid",
       one + group(std::string(65, 'Q'), "a", "b", "c", "d", "1") +
           group("q", std::string(31, 'A'), "b", "c", "d", "3") +
           group("q", "a", "b", "c", "d", "5") + group("q", "a", "b", "c", "d", ""));
  Seed("converter_text", "short-and-ctrl-z",
       one +
           "Half a question\r\nA\r\n\x1a"
           "after");
  Seed("converter_text", "lf-only", "Q?\nA\nB\nC\nD\n1\n");
  Seed("converter_text", "long-line", std::string(300, 'L') + "\r\na\r\nb\r\nc\r\nd\r\n1\r\n");
}

void TelnetSeeds() {
  Seed("telnet", "data", std::string("\x04", 1) + "hello\r\nworld\r\0x");
  // A first byte of 0 makes the telnet target feed one byte at a time (1 + 0 % 13), so each
  // three-byte command is spread over several Receive calls.
  Seed("telnet", "negotiation",
       std::string("\x00\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1F\xFF\xFE\x00", 16) + "ab");
  Seed("telnet", "subnegotiation",
       std::string("\x02\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0\xFF\xFA\x18\x00VT100\xFF\xF0z", 21));
  // Pieces of two bytes here (1 + 1 % 13). FF FF stands for one data byte 255, and the last FF
  // ends the input without its second byte.
  Seed("telnet", "iac-data",
       std::string("\x01\xFF\xFF\xFF\xF1\xFF\xF4\xFF\xFF"
                   "a\xFF",
                   11));
}

void DropFileSeeds() {
  auto with = [](char choice, const std::string& file) { return std::string(1, choice) + file; };
  fixture::Door32Sys d32;
  Seed("drop_files", "door32", with(0, d32.Text()));
  fixture::Door32Sys local = d32;
  local.comm_type = "0";
  local.minutes_left = "32767";
  local.line_end = "\n";
  Seed("drop_files", "door32-local-unlimited", with(3, local.Text()));
  fixture::Door32Sys cut = d32;
  cut.lines = 6;
  Seed("drop_files", "door32-short", with(0, cut.Text()));

  fixture::DoorSys ds;
  Seed("drop_files", "doorsys", with(1, ds.Text()));
  fixture::DoorSys quirk = ds;
  quirk.minutes_left = quirk.seconds_left;
  quirk.graphics = "NG";
  quirk.node = "0";
  Seed("drop_files", "doorsys-seconds-as-minutes", with(4, quirk.Text()));

  // The two length bytes, low byte first, mark where PCBOARD.SYS ends and the users bytes begin.
  auto pcb = [](uint8_t choice, const fixture::Bytes& sys, const fixture::Bytes& users) {
    std::string out;
    out += static_cast<char>(choice);
    out += static_cast<char>(sys.size() & 0xFF);
    out += static_cast<char>(sys.size() >> 8);
    return out + Str(sys) + Str(users);
  };
  fixture::PcbSys sys;
  Seed("drop_files", "pcbsys", pcb(2, sys.FileBytes(), {}));
  Seed("drop_files", "pcbsys-users-sys", pcb(0x82, sys.FileBytes(), fixture::UsersSys{}.Bytes()));
  fixture::PcbSys seconds = sys;
  // Read as seconds these are an hour, ten minutes and 08:20 in the morning; 30000 cannot be a
  // minute of the day, which has only 1440.
  seconds.time_allowed = 3600;
  seconds.used_today = 600;
  seconds.logon_minutes = 30000;
  seconds.length = 128;
  Seed("drop_files", "pcbsys-seconds", pcb(0x0A, seconds.FileBytes(), {}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  root = argv[1];
  PcbSysSeeds();
  PcbDatSeeds();
  MacroSeeds();
  AnsiSeeds();
  InputSeeds();
  ConverterSeeds();
  TelnetSeeds();
  DropFileSeeds();
  return 0;
}
