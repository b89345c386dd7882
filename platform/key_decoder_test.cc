/*
 * Checks the key decoder by feeding it byte strings as separate reads and comparing the key bytes
 * that come out. One table drives a parameterized test for typing, Alt keys, UTF-8, unknown
 * sequences and the grace period, with the time-out called by hand, so no test waits on a clock. A
 * second table takes the key sequences through a split at each byte, and a last test checks the
 * Alt scan codes. Each case starts with a fresh decoder, so no state passes from one to the next.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The zero is built by count and character, because a string made from the literal "\0" would be
// empty.
std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

struct KeyCase {
  const char* name;
  std::vector<std::string> pushes;  // separate reads from the terminal
  bool grace_over;                  // the grace period ends after the last
  std::string keys;
  // Left out in most rows, which thereby also check that the decoder holds nothing back at the
  // end.
  bool pending_after = false;
};

class KeyDecoderTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTest, Decodes) {
  const KeyCase& c = GetParam();
  KeyDecoder d;
  std::string keys;
  // Push appends, so keys gathers the output of all the reads in order.
  for (const std::string& p : c.pushes) d.Push(p, keys);
  if (c.grace_over) d.Timeout(keys);
  EXPECT_EQ(keys, c.keys);
  EXPECT_EQ(d.Pending(), c.pending_after);
}

// Alt-1 and Alt-0 are written as split literals because a hex escape takes every hex digit that
// follows: "\x1b1" would be one escape, not ESC and 1. In UnknownSequenceDropped, ESC [ 99 ~ names
// no key and vanishes, x is typed, and ESC [ 5 q is looked up without its 5 and vanishes too.
const KeyCase kKeyCases[] = {
    {"PlainText", {"ab 1?"}, false, "ab 1?"},
    {"CrStaysCr", {"\r"}, false, "\r"},
    {"DelIsBackspace", {"\x7f\x08"}, false, "\x08\x08"},
    {"CtrlKeysAsThemselves", {"\x03\x1c\x0b"}, false, "\x03\x1c\x0b"},
    {"F1Xterm", {"\x1bOP"}, false, Ext(0x3B)},
    {"F4Xterm", {"\x1bOS"}, false, Ext(0x3E)},
    {"F1Vt", {"\x1b[11~"}, false, Ext(0x3B)},
    {"F1LinuxConsole", {"\x1b[[A"}, false, Ext(0x3B)},
    {"F5LinuxConsole", {"\x1b[[E"}, false, Ext(0x3F)},
    {"F5", {"\x1b[15~"}, false, Ext(0x3F)},
    {"F6", {"\x1b[17~"}, false, Ext(0x40)},
    {"F10", {"\x1b[21~"}, false, Ext(0x44)},
    {"F11", {"\x1b[23~"}, false, Ext(0x85)},
    {"F12", {"\x1b[24~"}, false, Ext(0x86)},
    {"ShiftF1XtermIsF1", {"\x1b[1;2P"}, false, Ext(0x3B)},
    {"ArrowsCsi",
     {"\x1b[A\x1b[B\x1b[C\x1b[D"},
     false,
     Ext(0x48) + Ext(0x50) + Ext(0x4D) + Ext(0x4B)},
    {"ArrowsSs3", {"\x1bOA\x1bOD"}, false, Ext(0x48) + Ext(0x4B)},
    {"CtrlUpIsUp", {"\x1b[1;5A"}, false, Ext(0x48)},
    {"HomeForms",
     {"\x1b[H\x1bOH\x1b[1~\x1b[7~"},
     false,
     Ext(0x47) + Ext(0x47) + Ext(0x47) + Ext(0x47)},
    {"EndForms",
     {"\x1b[F\x1bOF\x1b[4~\x1b[8~"},
     false,
     Ext(0x4F) + Ext(0x4F) + Ext(0x4F) + Ext(0x4F)},
    {"PgUpPgDn", {"\x1b[5~\x1b[6~"}, false, Ext(0x49) + Ext(0x51)},
    {"InsDel", {"\x1b[2~\x1b[3~"}, false, Ext(0x52) + Ext(0x53)},
    {"CtrlDelIsDel", {"\x1b[3;5~"}, false, Ext(0x53)},
    {"ShiftTab", {"\x1b[Z"}, false, Ext(0x0F)},
    {"AltLetters",
     {"\x1bi\x1bN\x1bx\x1bq\x1bm"},
     false,
     Ext(0x17) + Ext(0x31) + Ext(0x2D) + Ext(0x10) + Ext(0x32)},
    {"AltDigits",
     {"\x1b"
      "1\x1b"
      "0"},
     false,
     Ext(0x78) + Ext(0x81)},
    {"EscAndPunctuation", {"\x1b,"}, false, "\x1b,"},
    {"UnknownSequenceDropped", {"\x1b[99~x\x1b[5q"}, false, "x"},
    {"KeysAroundSequence", {"a\x1b[Ab"}, false, "a" + Ext(0x48) + "b"},
    {"SplitSequence", {"\x1b", "[", "2", "4~"}, false, Ext(0x86)},
    {"LoneEscWaits", {"\x1b"}, false, "", true},
    {"LoneEscAfterGrace", {"\x1b"}, true, "\x1b"},
    {"EscEscAfterGrace", {"\x1b\x1b"}, true, "\x1b\x1b"},
    {"EscEscThenSequence", {"\x1b\x1b[A"}, false, "\x1b" + Ext(0x48)},
    {"EscOAfterGraceIsAltO", {"\x1bO"}, true, Ext(0x18)},
    {"EscBracketAfterGrace", {"\x1b["}, true, "\x1b["},
    {"CutSequenceDropped", {"\x1b[1;"}, true, ""},
    {"Utf8ToCp437", {"\xc3\xa9\xe2\x96\x91"}, false, "\x82\xb0"},
    {"Utf8Split", {"\xc3", "\xa9"}, false, "\x82"},
    {"Utf8WithoutCp437Dropped", {"\xe2\x82\xac!"}, false, "!"},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoderTest, testing::ValuesIn(kKeyCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Every sequence that names a key, written out with its scan code, each
// one read whole and in two reads split at every byte.
TEST(KeyDecoder, EverySequenceWholeAndSplit) {
  // The codes are plain numbers rather than the decoder's constants, so a changed constant fails
  // here. Two of the last rows show how parameters are read: 015 counts up through 0, 1 and 15 to
  // give F5, and an empty first parameter counts as 1, which is Home.
  const std::pair<std::string, uint8_t> kSequences[] = {
      {"\x1b[A", 0x48},
      {"\x1b[B", 0x50},
      {"\x1b[C", 0x4D},
      {"\x1b[D", 0x4B},
      {"\x1b[H", 0x47},
      {"\x1b[F", 0x4F},
      {"\x1b[P", 0x3B},
      {"\x1b[Q", 0x3C},
      {"\x1b[R", 0x3D},
      {"\x1b[S", 0x3E},
      {"\x1b[Z", 0x0F},
      {"\x1bOA", 0x48},
      {"\x1bOB", 0x50},
      {"\x1bOC", 0x4D},
      {"\x1bOD", 0x4B},
      {"\x1bOH", 0x47},
      {"\x1bOF", 0x4F},
      {"\x1bOP", 0x3B},
      {"\x1bOQ", 0x3C},
      {"\x1bOR", 0x3D},
      {"\x1bOS", 0x3E},
      {"\x1bOZ", 0x0F},
      {"\x1b[1~", 0x47},
      {"\x1b[7~", 0x47},
      {"\x1b[2~", 0x52},
      {"\x1b[3~", 0x53},
      {"\x1b[4~", 0x4F},
      {"\x1b[8~", 0x4F},
      {"\x1b[5~", 0x49},
      {"\x1b[6~", 0x51},
      {"\x1b[11~", 0x3B},
      {"\x1b[12~", 0x3C},
      {"\x1b[13~", 0x3D},
      {"\x1b[14~", 0x3E},
      {"\x1b[15~", 0x3F},
      {"\x1b[17~", 0x40},
      {"\x1b[18~", 0x41},
      {"\x1b[19~", 0x42},
      {"\x1b[20~", 0x43},
      {"\x1b[21~", 0x44},
      {"\x1b[23~", 0x85},
      {"\x1b[24~", 0x86},
      {"\x1b[[A", 0x3B},
      {"\x1b[[B", 0x3C},
      {"\x1b[[C", 0x3D},
      {"\x1b[[D", 0x3E},
      {"\x1b[[E", 0x3F},
      // Parameters beyond the one that names the key change nothing.
      {"\x1b[1;2A", 0x48},
      {"\x1b[5;3~", 0x49},
      {"\x1b[015~", 0x3F},
      {"\x1b[;~", 0x47},
  };
  for (const auto& [bytes, scan] : kSequences) {
    // Cut 0 makes the first read empty and the second one whole. The cut stays below the size, so
    // the last byte always comes in the second read.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      KeyDecoder d;
      std::string keys;
      d.Push(bytes.substr(0, cut), keys);
      d.Push(bytes.substr(cut), keys);
      EXPECT_EQ(keys, Ext(scan)) << testing::PrintToString(bytes) << " cut at " << cut;
      EXPECT_FALSE(d.Pending());
    }
  }
}

TEST(KeyDecoder, AltScanCodesOfEveryLetter) {
  const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  // Paired with the letters by index. The codes run on within a keyboard row and jump between
  // rows: p is 0x19 and a is 0x1E, l is 0x26 and z is 0x2C.
  const uint8_t codes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                           0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                           0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(KeyDecoder::AltScanCode(static_cast<uint8_t>(letters[i])), codes[i]) << letters[i];
    // In ASCII a capital lies 32 below its small letter, and both must give the same code.
    EXPECT_EQ(KeyDecoder::AltScanCode(static_cast<uint8_t>(letters[i] - 32)), codes[i])
        << letters[i];
  }
  // Zero means no Alt key, which is what makes the decoder type ESC and the character separately.
  EXPECT_EQ(KeyDecoder::AltScanCode('-'), 0);
}

}  // namespace
