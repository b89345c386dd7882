/*
 * Drives TelnetCodec with raw wire bytes and no socket, comparing the data Receive appends and the
 * bytes left in Outgoing(). The helpers S and C assemble telnet sequences from named pieces. A
 * table of receive cases runs through one parameterized test, while the opening, the negotiation
 * answers and the output escaping have tests of their own.
 */
#include "serial/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kIac = "\xFF";
const std::string kWill = "\xFF\xFB", kWont = "\xFF\xFC", kDo = "\xFF\xFD", kDont = "\xFF\xFE";
const std::string kSb = "\xFF\xFA", kSe = "\xFF\xF0";
const char kEcho = 1, kSga = 3, kBinary = 0, kTtype = 24, kNaws = 31, kLinemode = 34;

std::string S(std::initializer_list<std::string> parts) {
  std::string s;
  for (const auto& p : parts) s += p;
  return s;
}
// Builds from a count, so option 0 (kBinary) gives a one-byte string; taken as a C string it would
// be empty.
std::string C(char c) { return std::string(1, c); }

TEST(TelnetCodec, OpensAsABbsServer) {
  TelnetCodec t;
  t.Start();
  EXPECT_EQ(t.Outgoing(), S({kWill, C(kEcho), kWill, C(kSga), kWill, C(kBinary), kDo, C(kBinary)}));
}

struct ReceiveCase {
  // Becomes the suffix of the gtest name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string wire;
  std::string data;
};

class TelnetReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(TelnetReceive, StripsCommandsAndFoldsEnter) {
  const ReceiveCase& c = GetParam();
  // All at once, and byte by byte (commands split over reads).
  TelnetCodec whole;
  std::string data;
  whole.Receive(c.wire.data(), c.wire.size(), data);
  EXPECT_EQ(data, c.data);
  TelnetCodec split;
  std::string data2;
  // Receive appends, so data2 gathers the output of all the calls, while a half-read command or a
  // remembered CR has to survive inside the codec between them.
  for (char b : c.wire) split.Receive(&b, 1, data2);
  EXPECT_EQ(data2, c.data);
}

// In sb_too_long the first 1024 x's reach the library, the 1025th makes the guard end the
// subnegotiation, and the rest is skipped up to IAC SE. In lone_cr_and_lf the second CR swallows
// the first LF, and the second LF stays as data.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetReceive,
    ::testing::Values(
        ReceiveCase{"plain", "abc", "abc"},
        ReceiveCase{"negotiation_between_keys", S({"a", kDo, C(kEcho), "b", kWill, C(kNaws), "c"}),
                    "abc"},
        ReceiveCase{"subnegotiation",
                    S({"1", kSb, C(kNaws), std::string("\x00\x50\x00\x19", 4), kSe, "2"}), "12"},
        ReceiveCase{"ttype_reply", S({kSb, C(kTtype), std::string("\x00", 1), "ANSI", kSe, "x"}),
                    "x"},
        // A subnegotiation ends at IAC SE whatever it holds, even no option.
        ReceiveCase{"sb_without_option", S({"a", kSb, kSe, "b"}), "ab"},
        ReceiveCase{"sb_with_escaped_ff", S({"a", kSb, C(kTtype), kIac, kIac, "z", kSe, "b"}),
                    "ab"},
        ReceiveCase{"sb_too_long", S({"a", kSb, C(kTtype), std::string(5000, 'x'), kSe, "b"}),
                    "ab"},
        ReceiveCase{"nop_and_ayt", S({"q", kIac, "\xF1", kIac, "\xF6", "w"}), "qw"},
        ReceiveCase{"escaped_ff", S({"a", kIac, kIac, "b"}),
                    "a\xFF"
                    "b"},
        ReceiveCase{"cr_nul", std::string("y\r\0n", 4), "y\rn"},
        ReceiveCase{"cr_lf", "y\r\nn", "y\rn"}, ReceiveCase{"lone_cr_and_lf", "\r\r\n\n", "\r\r\n"},
        ReceiveCase{"probe_reply", "\x1b[12;40R", "\x1b[12;40R"},
        ReceiveCase{"probe_reply_with_commands",
                    S({"\x1b[", kIac, "\xF1", "12;", kWill, C(kSga), "40R"}), "\x1b[12;40R"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TelnetCodec, RefusesOptionsItDoesNotKnow) {
  TelnetCodec t;
  std::string data;
  std::string wire = S({kDo, C(kNaws), kWill, C(kLinemode)});
  t.Receive(wire.data(), wire.size(), data);
  EXPECT_EQ(t.Outgoing(), S({kWont, C(kNaws), kDont, C(kLinemode)}));
  EXPECT_EQ(data, "");
}

TEST(TelnetCodec, AgreesToWhatItOffered) {
  TelnetCodec t;
  t.Start();
  // Drops the opening offers, so that only answers are compared below.
  t.Outgoing().clear();
  std::string data;
  // The caller agrees to everything asked: no further answers are due.
  std::string wire = S({kDo, C(kEcho), kDo, C(kSga), kDo, C(kBinary), kWill, C(kBinary)});
  t.Receive(wire.data(), wire.size(), data);
  EXPECT_EQ(t.Outgoing(), "");
  // A caller that offers to echo itself is told not to: the door echoes.
  wire = S({kWill, C(kEcho)});
  t.Receive(wire.data(), wire.size(), data);
  EXPECT_EQ(t.Outgoing(), S({kDont, C(kEcho)}));
}

TEST(TelnetCodec, DoublesFFOnOutput) {
  TelnetCodec t;
  // The literal is split because b is a hex digit and would be read as part of the \xFF escape.
  std::string text =
      "a\xFF"
      "b\xFF\xFF";
  t.Send(text.data(), text.size());
  EXPECT_EQ(t.Outgoing(),
            "a\xFF\xFF"
            "b\xFF\xFF\xFF\xFF");
}

}  // namespace
