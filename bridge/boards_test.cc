// The boards file, and who an RLogin connection is by its handshake, its
// address and its port.
#include "bridge/boards.h"

#include <gtest/gtest.h>

#include "bridge/rlogin_handshake.h"

namespace {

// Only for literals known to parse, since the optional is dereferenced unchecked. The prefix
// length is dropped, leaving the 16 bytes that Contains takes.
std::array<uint8_t, 16> Addr(const char* text) { return ParseAddressRange(text)->bytes; }

// The first board gives only the required name, so whatever else it holds must come from defaults.
// The second sets everything but a secret, and mixes in a lower-case tag, CR LF endings and uneven
// blanks around the commas.
const char* const kFile =
    "# two boards\n"
    "[FB]\n"
    "name = Fred's Board\n"
    "\n"
    "[x9]\r\n"
    "name = Nine\r\n"
    "from = 192.0.2.7, 198.51.100.0/24 ,2001:db8::/32\r\n"
    "port = 5514\n"
    "minutes = 30\n"
    "security = 20\n";

TEST(Boards, ReadsEachBoardsSettings) {
  std::string error;
  auto boards = ParseBoards(kFile, error);
  ASSERT_TRUE(boards) << error;
  // Stops the test here on a wrong count, because both boards are indexed below.
  ASSERT_EQ(boards->size(), 2u);
  const Board& fb = (*boards)[0];
  EXPECT_EQ(fb.tag, "FB");
  EXPECT_EQ(fb.name, "Fred's Board");
  EXPECT_EQ(fb.minutes, 60);
  // Left unset rather than filled with a number, so that --security can still apply to this
  // board's callers.
  EXPECT_FALSE(fb.security);
  EXPECT_FALSE(fb.port);
  // No addresses given: loopback only.
  EXPECT_TRUE(std::any_of(fb.from.begin(), fb.from.end(),
                          [](auto& r) { return r.Contains(Addr("127.0.0.1")); }));
  EXPECT_TRUE(
      std::any_of(fb.from.begin(), fb.from.end(), [](auto& r) { return r.Contains(Addr("::1")); }));
  EXPECT_FALSE(std::any_of(fb.from.begin(), fb.from.end(),
                           [](auto& r) { return r.Contains(Addr("192.0.2.7")); }));
  const Board& x9 = (*boards)[1];
  EXPECT_EQ(x9.tag, "X9");
  // An optional compared with a plain int is unequal when unset, so a port that was not read fails
  // here without being dereferenced.
  EXPECT_EQ(x9.port, 5514);
  EXPECT_EQ(x9.minutes, 30);
  EXPECT_EQ(x9.security, 20);
  // One "from" line yields a range for each comma-separated part; neither the blanks beside the
  // commas nor the trailing CR may spoil a part.
  ASSERT_EQ(x9.from.size(), 3u);
}

TEST(Boards, AddressRanges) {
  struct Case {
    const char *range, *address;
    bool in;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", true},
      {"192.0.2.7", "192.0.2.8", false},
      {"198.51.100.0/24", "198.51.100.9", true},
      {"198.51.100.0/24", "198.51.101.9", false},
      {"10.0.0.0/9", "10.127.0.1", true},
      {"10.0.0.0/9", "10.128.0.1", false},
      {"2001:db8::/32", "2001:db8:1::5", true},
      {"2001:db8::/32", "2001:db9::5", false},
      // An IPv4 range never takes an IPv6 address that is not a mapped one.
      {"0.0.0.0/0", "::1", false},
      {"0.0.0.0/0", "::ffff:192.0.2.1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseAddressRange(c.range)->Contains(Addr(c.address)), c.in)
        << c.range << " " << c.address;
  // 33 and 129 are one past the longest prefix of their families. A host name is refused too, so a
  // boards file must give numeric addresses.
  for (const char* bad : {"", "192.0.2", "192.0.2.0/33", "::/129", "host.example", "1.2.3.4/x"})
    EXPECT_FALSE(ParseAddressRange(bad)) << bad;
  // A mapped address and its plain IPv4 form are the same 16 bytes, so the text cannot show which
  // was written and gives the dotted quad.
  EXPECT_EQ(AddressText(Addr("::ffff:192.0.2.1")), "192.0.2.1");
  EXPECT_EQ(AddressText(Addr("2001:db8::1")), "2001:db8::1");
}

TEST(Boards, SaysWhatIsWrongAndWhere) {
  struct Case {
    const char *text, *error;
  } cases[] = {
      {"", "no boards"},
      {"name = x\n", "line 1: a setting before the first board"},
      {"[TOOLONGTAG]\nname = x\n", "line 1: a tag is 1 to 8"},
      {"[F-B]\nname = x\n", "a tag is 1 to 8"},
      {"[FB]\nname = x\n[fb]\nname = y\n", "line 3: board FB is named twice"},
      {"[FB]\n", "board FB has no name"},
      {"[FB]\nname = x\nfrom = 192.0.2.1, nowhere\n", "line 3: not an address or prefix: nowhere"},
      {"[FB]\nname = x\nsecret = hunter2\n", "line 3: secret is the hash"},
      {"[FB]\nname = x\nport = 0\n", "a port is 1 to 65535"},
      {"[A]\nname = x\nport = 9\n[B]\nname = y\nport = 9\n", "line 6: port 9 is board A's"},
      {"[FB]\nname = x\nminutes = 2\n", "minutes are 5 to 1440"},
      {"[FB]\nname = x\nsecurity = 256\n", "a security level is 1 to 255"},
      {"[FB]\nname = x\ncolour = red\n", "unknown setting colour"},
      {"[FB]\nname = x\nbogus\n", "expected \"key = value\""},
      {"[FB\nname = x\n", "a board's section is"},
      {"[FB]\nname = a\x1b[2Jb\n", "control characters"},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so a message left by an earlier row cannot satisfy this one.
    std::string error;
    EXPECT_FALSE(ParseBoards(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(Boards, SecretsAreKeptAsSaltedHashes) {
  std::string error;
  std::string a = HashSecret("open sesame", error), b = HashSecret("open sesame", error);
  ASSERT_FALSE(a.empty()) << error;
  EXPECT_EQ(a.rfind("$y$", 0), 0u);
  EXPECT_NE(a, b);  // a salt of its own each time
  EXPECT_EQ(a.find("open sesame"), std::string::npos);
  // Both hashes verify although they differ, because SecretMatches passes the stored hash to crypt
  // as the setting, and its salt and cost are read back from there.
  EXPECT_TRUE(SecretMatches("open sesame", a));
  EXPECT_TRUE(SecretMatches("open sesame", b));
  EXPECT_FALSE(SecretMatches("open sesamE", a));
  EXPECT_FALSE(SecretMatches("", a));
  // The boards file takes the hash and only the hash.
  auto boards = ParseBoards("[FB]\nname = x\nsecret = " + a + "\n", error);
  ASSERT_TRUE(boards) << error;
  // The hash must come through parsing byte for byte, unlike the tag, which is upper-cased:
  // SecretMatches compares it exactly.
  EXPECT_EQ((*boards)[0].secret_hash, a);
  EXPECT_TRUE(HashSecret("", error).empty());
}

TEST(Boards, LeaguePlayerNames) {
  EXPECT_EQ(LeaguePlayerName("JOHN SMITH", "FB"), "JOHN SMITH [FB]");
  // The tag stays whole; the name gives way, without a blank at its end.
  EXPECT_EQ(LeaguePlayerName("BARTHOLOMEW AUGUSTINE SMI", "ABCDEFGH"), "BARTHOLOMEW AU [ABCDEFGH]");
  // The tag with its blank and brackets takes 8 + 3 = 11 of the 25 characters, leaving 14. Cutting
  // there gives "BARTHOLOMEW A" and a blank; the blank is dropped, so the result is 24 long, not
  // 25.
  EXPECT_EQ(LeaguePlayerName("BARTHOLOMEW A  X", "ABCDEFGH"), "BARTHOLOMEW A [ABCDEFGH]");
  EXPECT_EQ(LeaguePlayerName("ABCDEFGHIJKLMNOPQRSTUVWXY", "FB"), "ABCDEFGHIJKLMNOPQRST [FB]");
  EXPECT_EQ(LeaguePlayerName("BARTHOLOMEW A", "ABCDEFGH").size(), 24u);
  for (std::string tag : {"A", "FB", "ABCDEFGH"})
    EXPECT_LE(LeaguePlayerName(std::string(25, 'Z'), tag).size(),
              static_cast<std::size_t>(kPlayerNameCapacity));
  EXPECT_EQ(TagOfPlayerName("JOHN SMITH [FB]"), "FB");
  EXPECT_EQ(TagOfPlayerName("JOHN SMITH [FB]  "), "FB");
  // A tag counts only in the shape LeaguePlayerName makes: a name, a blank, then letters or digits
  // in brackets. "[FB]" has no name before it and "JOHN[FB]" lacks the blank.
  for (const char* none : {"JOHN SMITH", "[FB]", "JOHN [F-B]", "JOHN []", "JOHN[FB]"})
    EXPECT_EQ(TagOfPlayerName(none), "") << none;
}

// The boards live in the fixture because RloginCaller holds a bare pointer to its Board, which
// must outlast the call that found it. FB stands before FBX, so a search that stopped at the first
// matching tag would misread "FBXJohn".
class Identify : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The boards file takes only a hash, so one is made before the text is put together. This runs
    // for each test of the fixture and is slow by design.
    std::string hash = HashSecret("s3cret", error);
    auto b = ParseBoards(
        "[FB]\nname = Fred\n"
        "[FBX]\nname = Fred's other\n"
        "[SEC]\nname = Secret\nsecret = " +
            hash +
            "\n"
            "[FAR]\nname = Far\nfrom = 192.0.2.0/24\n"
            "[TUN]\nname = Tunnel\nport = 6000\n",
        error);
    ASSERT_TRUE(b) << error;
    boards = *b;
  }
  std::variant<RloginCaller, RloginRefusal> Who(std::string client, std::string server,
                                                const char* from = "127.0.0.1",
                                                const Board* port = nullptr) {
    RloginHandshake h;
    h.client_user = std::move(client);
    h.server_user = std::move(server);
    return IdentifyRloginCaller(boards, port, h, Addr(from));
  }
  std::vector<Board> boards;
};

// Names come out in upper case with outer blanks trimmed and inner runs made one: "[fb] John
// Smith " gives "JOHN SMITH". The secret board's row succeeds without its secret being verified,
// as that is left to SecretMatches.
TEST_F(Identify, KnowsTheBoardAndTheNameInEachForm) {
  struct Case {
    const char *client, *server, *from, *tag, *name;
  } cases[] = {
      {"John Smith", "[FB]John Smith", "127.0.0.1", "FB", "JOHN SMITH"},
      {"John Smith", "[fb] John  Smith ", "::1", "FB", "JOHN SMITH"},
      {"John", "FB John", "127.0.0.1", "FB", "JOHN"},
      {"John", "FB:John", "127.0.0.1", "FB", "JOHN"},
      // Tag typed right before the name: the longest known tag wins.
      {"John", "FBJohn", "127.0.0.1", "FB", "JOHN"},
      {"John", "FBXJohn", "127.0.0.1", "FBX", "JOHN"},
      // Only the tag in server-user: client-user is the name.
      {"Mary Jones", "[FB]", "127.0.0.1", "FB", "MARY JONES"},
      // A secret board: client-user is the secret, never the name.
      {"s3cret", "[SEC]Mary", "127.0.0.1", "SEC", "MARY"},
      {"Ann", "[FAR]Ann", "192.0.2.200", "FAR", "ANN"},
  };
  for (const auto& c : cases) {
    auto who = Who(c.client, c.server, c.from);
    // The refusal is read only when the assertion fails, so std::get never meets a caller here.
    ASSERT_TRUE(std::holds_alternative<RloginCaller>(who))
        << c.server << ": " << std::get<RloginRefusal>(who).reason;
    const auto& caller = std::get<RloginCaller>(who);
    EXPECT_EQ(caller.board->tag, c.tag) << c.server;
    EXPECT_EQ(caller.name, c.name) << c.server;
    // Plain joining is enough because no name in the table is long enough to be cut.
    EXPECT_EQ(caller.player, std::string(c.name) + " [" + c.tag + "]");
  }
}

// Without brackets the first word is taken for the tag, so "John Smith" is refused as unknown
// board JOHN. "[F-B]" cannot be a tag at all and gets a different reason. A known tag still fails
// from an unlisted address.
TEST_F(Identify, RefusesWithOneLineAndAReason) {
  struct Case {
    const char *client, *server, *from, *reason, *line;
  } cases[] = {
      {"John", "[ZZ]John", "127.0.0.1", "unknown tag", "does not know board ZZ"},
      {"John", "John Smith", "127.0.0.1", "unknown tag", "does not know board JOHN"},
      {"John", "[F-B]John", "127.0.0.1", "no tag", "no board tag"},
      {"John", "[FB]John", "192.0.2.1", "address not listed", "board FB may not call from"},
      {"John", "[FAR]John", "127.0.0.1", "address not listed", "board FAR may not call from"},
      {"", "[FB]", "127.0.0.1", "no caller name", "no usable caller name"},
      // The secret is never taken for the name.
      {"s3cret", "[SEC]", "127.0.0.1", "no caller name", "no usable caller name"},
      {"John", "[FB]Jo\x1b[2Jhn", "127.0.0.1", "bytes a name may not have",
       "no usable caller name"},
      {"John", "[FB]John [XX]", "127.0.0.1", "bytes a name may not have", "no usable"},
  };
  for (const auto& c : cases) {
    auto who = Who(c.client, c.server, c.from);
    ASSERT_TRUE(std::holds_alternative<RloginRefusal>(who)) << c.server;
    const auto& r = std::get<RloginRefusal>(who);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.server << ": " << r.reason;
    EXPECT_NE(r.line.find(c.line), std::string::npos) << c.server << ": " << r.line;
    EXPECT_EQ(r.line.find('\n'), std::string::npos);
    // Matters for the "[SEC]" row, where client-user holds the secret and there is no name to
    // show.
    EXPECT_EQ(r.line.find("s3cret"), std::string::npos);
  }
}

TEST_F(Identify, ABoardsOwnPortTellsTheBoard) {
  // Boards keep the file's order, so index 4 is TUN, the fifth section in SetUp; adding a section
  // before it moves this.
  const Board* tunnel = &boards[4];
  // A bare "John", which would be read as a tag on the shared port, is the whole name here. The
  // board's own tag may still be sent and is stripped.
  for (const char* server : {"John", "[TUN]John", "TUN John"}) {
    auto who = Who("John", server, "127.0.0.1", tunnel);
    ASSERT_TRUE(std::holds_alternative<RloginCaller>(who)) << server;
    EXPECT_EQ(std::get<RloginCaller>(who).player, "JOHN [TUN]") << server;
  }
  // Another board's tag on this port is no way into that board.
  auto who = Who("John", "[FB]John", "127.0.0.1", tunnel);
  ASSERT_TRUE(std::holds_alternative<RloginRefusal>(who));
}

}  // namespace
