// The RLogin handshake read from bytes cut anywhere, and the window size
// messages taken out of the caller's keys.
#include "bridge/rlogin_handshake.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using State = RloginHandshakeParser::State;

const std::string kHello = "\0JOHN SMITH\0[FB]John Smith\0ansi-bbs/38400\0"s;

TEST(RloginHandshake, ReadsTheFieldsHoweverTheyAreCut) {
  // Every cut into two pieces, and one byte at a time.
  for (std::size_t cut = 0; cut <= kHello.size() + 1; ++cut) {
    RloginHandshakeParser p(0);
    std::string wire = kHello + "1x";
    std::vector<std::string> pieces;
    if (cut <= kHello.size()) {
      pieces = {wire.substr(0, cut), wire.substr(cut)};
    } else {
      for (char c : wire) pieces.emplace_back(1, c);
    }
    for (const auto& piece : pieces) p.Feed(piece);
    ASSERT_EQ(p.state(), State::kDone) << cut;
    EXPECT_EQ(p.Handshake().client_user, "JOHN SMITH");
    EXPECT_EQ(p.Handshake().server_user, "[FB]John Smith");
    EXPECT_EQ(p.Handshake().terminal, "ansi-bbs");
    EXPECT_EQ(p.Handshake().speed, "38400");
    // What came after the handshake is the caller's first keys.
    EXPECT_EQ(p.TakeTrailing(), "1x") << cut;
  }
}

TEST(RloginHandshake, TerminalFieldForms) {
  struct Case {
    std::string field, terminal, speed;
  } cases[] = {
      {"", "", ""},
      {"xtrn=QUIZ", "xtrn=QUIZ", ""},
      {"ansi/", "ansi", ""},
      {"/115200", "", "115200"},
      {"vt100/9600/x", "vt100", "9600/x"},
  };
  for (const auto& c : cases) {
    RloginHandshakeParser p(0);
    EXPECT_EQ(p.Feed("\0a\0b\0"s + c.field + '\0'), State::kDone);
    EXPECT_EQ(p.Handshake().terminal, c.terminal) << c.field;
    EXPECT_EQ(p.Handshake().speed, c.speed) << c.field;
  }
}

TEST(RloginHandshake, RefusesWhatIsNoHandshake) {
  struct Case {
    std::string bytes, error;
  } cases[] = {
      {"GET / HTTP/1.0\r\n", "no opening NUL"},
      {"\xFF\xFD\x18", "no opening NUL"},
      {"\0"s + std::string(kRloginFieldLimit + 1, 'a'), "client-user field is longer"},
      {"\0a\0"s + std::string(64 * 1024, 'b'), "server-user field is longer"},
      {"\0a\0b\0"s + std::string(kRloginFieldLimit + 1, 'c'), "terminal field is longer"},
  };
  for (const auto& c : cases) {
    RloginHandshakeParser p(0);
    EXPECT_EQ(p.Feed(c.bytes), State::kFailed);
    EXPECT_NE(p.Error().find(c.error), std::string::npos) << p.Error();
    // Nothing later revives it.
    EXPECT_EQ(p.Feed("\0a\0b\0c\0"s), State::kFailed);
  }
  // A field of exactly the limit is still taken.
  RloginHandshakeParser p(0);
  EXPECT_EQ(p.Feed("\0"s + std::string(kRloginFieldLimit, 'a') + "\0b\0\0"s), State::kDone);
}

TEST(RloginHandshake, DeadlineCountsFromTheConnection) {
  RloginHandshakeParser p(5000);
  p.Feed("\0JOHN\0"s);
  EXPECT_FALSE(p.Expired(5000 + kRloginHandshakeMs - 1));
  EXPECT_TRUE(p.Expired(5000 + kRloginHandshakeMs));
  // A finished handshake has no deadline.
  p.Feed("[FB]JOHN\0\0"s);
  EXPECT_FALSE(p.Expired(5000 + 10 * kRloginHandshakeMs));
}

TEST(WindowSizeFilter, TakesMessagesOutWhereverTheyAreCut) {
  const WindowSize size{25, 80, 640, 400};
  const std::string message = WindowSizeMessage(size);
  ASSERT_EQ(message, "\xFF\xFF\x73\x73\x00\x19\x00\x50\x02\x80\x01\x90"s);
  const std::string wire = "ab" + message + "c\xFF" + WindowSizeMessage({50, 132, 0, 0}) + "d";
  for (std::size_t piece = 1; piece <= wire.size(); ++piece) {
    WindowSizeFilter f;
    std::optional<WindowSize> latest;
    std::string out;
    for (std::size_t at = 0; at < wire.size(); at += piece)
      out += f.Filter(std::string_view(wire).substr(at, piece), latest);
    EXPECT_EQ(out, "abc\xFF"s + "d") << piece;
    EXPECT_EQ(latest, (WindowSize{50, 132, 0, 0})) << piece;
  }
}

TEST(WindowSizeFilter, PassesWhatOnlyLooksLikeAStart) {
  WindowSizeFilter f;
  std::optional<WindowSize> latest;
  EXPECT_EQ(f.Filter("\xFF\xFFx\xFF\x73\x73", latest), "\xFF\xFFx\xFF\x73\x73");
  // A third FF: the first is data and the message starts at the second.
  std::string out = f.Filter("\xFF" + WindowSizeMessage({24, 80, 0, 0}) + "q", latest);
  EXPECT_EQ(out, "\xFFq");
  EXPECT_EQ(latest, (WindowSize{24, 80, 0, 0}));
  // A start at the end of a piece waits for the next one.
  latest.reset();
  EXPECT_EQ(f.Filter("z\xFF\xFF", latest), "z");
  EXPECT_EQ(f.Filter("!", latest), "\xFF\xFF!");
  EXPECT_FALSE(latest);
}

}  // namespace
