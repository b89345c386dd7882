// zorbdoor's command line, as hosts write it.
#include "bridge/options.h"

#include <gtest/gtest.h>

namespace {

// Whole command lines are read back field by field. The result is asserted first because a refused
// line gives nullopt, which must not be dereferenced.
TEST(Options, AsHostsWriteThem) {
  std::string error;
  // Mixes both ways of giving a value, the next word and "=". The path after --utf8 is none of its
  // words, so it has to come out as the drop file.
  auto o = ParseOptions(
      {"--node", "3", "--game-dir=/bbs/doors/quiz", "--telnet", "off", "--utf8", "/sbbs/node3/"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->node, 3);
  EXPECT_EQ(o->game_dir, "/bbs/doors/quiz");
  EXPECT_EQ(o->StateDir(), "/bbs/doors/quiz/nodes");
  EXPECT_EQ(o->telnet, TelnetMode::kOff);
  EXPECT_EQ(o->Utf8(), Utf8Mode::kOn);  // bare, before the drop file
  EXPECT_EQ(o->drop_path, "/sbbs/node3/");

  // Here the drop file comes first, which shows that the order of options and drop file is free.
  o = ParseOptions(
      {"/mystic/temp1/DOOR32.SYS", "--state-dir", "/var/lib/zorb", "--socket", "5", "--alias",
       "--time-unit", "seconds", "--node", "0", "--console", "--max-drop-age", "2"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->console);
  EXPECT_EQ(o->max_drop_age_hours, 2);
  EXPECT_EQ(o->StateDir(), "/var/lib/zorb");
  EXPECT_EQ(o->socket, 5);
  EXPECT_TRUE(o->alias);
  EXPECT_EQ(o->time_unit, TimeUnit::kSeconds);
  // Node 0 is a number that was given, distinct from an empty optional.
  EXPECT_EQ(o->node, 0);
  EXPECT_FALSE(o->listen_port);

  o = ParseOptions({"--listen", "2323", "--nodes", "2", "--bind", "0.0.0.0"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->listen_port, 2323);
  EXPECT_EQ(o->max_nodes, 2);
  EXPECT_EQ(o->bind, "0.0.0.0");
  // A listener has no drop file, so Decide leaves the path empty.
  EXPECT_TRUE(o->drop_path.empty());
  EXPECT_FALSE(o->web_port);

  o = ParseOptions({"--web", "8023", "--web-origin", "https://bbs.example.org",
                    "--web-origin=http://10.0.0.5:8023"},
                   error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->web_port, 8023);
  EXPECT_FALSE(o->listen_port);
  // Repeated origins add up in the order given, whichever way the value was attached.
  EXPECT_EQ(o->web_origins,
            (std::vector<std::string>{"https://bbs.example.org", "http://10.0.0.5:8023"}));

  o = ParseOptions({"--rlogin", "5513", "--boards", "boards.txt", "--listen", "2323"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->rlogin_port, 5513);
  EXPECT_EQ(o->boards_file, "boards.txt");
  EXPECT_EQ(o->listen_port, 2323);
  EXPECT_TRUE(ParseOptions({"--hash-secret"}, error)->hash_secret);
}

TEST(Options, Utf8) {
  struct Case {
    std::vector<std::string> args;
    Utf8Mode mode;
  };
  // Without --utf8 a drop file means off, and --listen or --rlogin means auto; a given mode wins
  // over both defaults. In the line that ends with --utf8 there is no next word to try, so it
  // counts as on.
  const Case cases[] = {
      {{"DOOR.SYS"}, Utf8Mode::kOff},
      {{"--listen", "2323"}, Utf8Mode::kAuto},
      {{"--utf8", "auto", "DOOR.SYS"}, Utf8Mode::kAuto},
      {{"--utf8=auto", "DOOR.SYS"}, Utf8Mode::kAuto},
      {{"DOOR.SYS", "--utf8"}, Utf8Mode::kOn},
      {{"--utf8", "on", "DOOR.SYS"}, Utf8Mode::kOn},
      {{"--listen", "2323", "--utf8", "off"}, Utf8Mode::kOff},
      {{"--listen", "2323", "--utf8=off"}, Utf8Mode::kOff},
      {{"--rlogin", "5513", "--boards", "b"}, Utf8Mode::kAuto},
  };
  for (const auto& c : cases) {
    // Names the arguments in a failure, as the cases share the same checks.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string error;
    auto o = ParseOptions(c.args, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->Utf8(), c.mode);
  }
}

TEST(Options, Refused) {
  // Some lines fail on a single word in Read, such as "--nodes 0", below its minimum of 1, or
  // "--listen 70000", above 65535. Others, such as "--rlogin" without "--boards", read well and
  // fail only in CombinationFault.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"a", "b"},
      {"--node"},
      {"--node", "x", "DOOR.SYS"},
      {"--node", "-1", "DOOR.SYS"},
      {"--telnet", "maybe", "DOOR.SYS"},
      {"--frobnicate", "DOOR.SYS"},
      {"--listen", "2323", "DOOR.SYS"},
      {"--listen", "70000"},
      {"--nodes", "0", "--listen", "1"},
      {"--utf8=yes", "DOOR.SYS"},
      {"--web", "8023", "DOOR.SYS"},
      {"--web", "8023", "--web-origin", "bbs.example.org"},
      {"--utf8=", "DOOR.SYS"},
      {"--max-drop-age", "0", "DOOR.SYS"},
      {"--rlogin", "5513"},
      {"--boards", "b", "--listen", "2323"},
      {"--rlogin", "5513", "--boards", "b", "DOOR.SYS"},
  };
  for (const auto& args : bad) {
    // A fresh string for each case, so that a message left by an earlier one cannot satisfy the
    // check that it is not empty.
    std::string error;
    EXPECT_FALSE(ParseOptions(args, error)) << ::testing::PrintToString(args);
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // Accepted without a drop file, because help is answered before the combination is judged.
  auto help = ParseOptions({"--help"}, error);
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->help);
  // Laying out a game needs no drop file either, and other options may go with it.
  auto init = ParseOptions({"--init-game", "/srv/game", "--board-name", "Pixel Pit"}, error);
  ASSERT_TRUE(init) << error;
  EXPECT_EQ(init->init_game, "/srv/game");
  EXPECT_EQ(init->board_name, "Pixel Pit");
}

// A word after a bare --utf8 that is none of its words was meant for it:
// the error names it, not the drop files it seemed to make.
TEST(Options, AWrongUtf8WordIsNamed) {
  // Each line fails for another reason once the word has become a drop file: one file too many, or
  // a listener that takes none. "ON" is wrong because the words match in lower case only.
  const std::vector<std::vector<std::string>> cases = {
      {"--utf8", "maybe", "DOOR.SYS"},
      {"--listen", "2323", "--utf8", "yes"},
      {"--utf8", "ON", "/sbbs/node1/DOOR32.SYS"},
  };
  for (const auto& args : cases) {
    std::string error;
    EXPECT_FALSE(ParseOptions(args, error)) << ::testing::PrintToString(args);
    // Only the start is compared: the prefix has to be there, whichever word follows it.
    EXPECT_EQ(error.rfind("bad value for --utf8: ", 0), 0u) << error;
  }
}

// --help is made from the table: every option in it, with its value's
// form and its line, within 79 columns.
TEST(Options, HelpListsTheTable) {
  const std::string usage = UsageText();
  for (const OptionRow& row : OptionTable()) {
    SCOPED_TRACE(row.name);
    // Built the same way as in AppendHelp, so the search covers the value's form as well as the
    // name.
    std::string head = std::string("  ") + row.name;
    if (row.takes != OptionRow::Takes::kNothing) head += std::string(" ") + row.value;
    EXPECT_NE(usage.find(head), std::string::npos);
    ASSERT_NE(std::string(row.help), "");
    // The first 20 characters end by column 44, well short of the wrap at 79; a longer piece could
    // be split by a line break and not be found.
    EXPECT_NE(usage.find(std::string(row.help).substr(0, 20)), std::string::npos);
  }
  // Goes through the whole text, the fixed lines at the top included. It counts on a newline at
  // the very end, which AppendHelp writes: without one, find gives npos and the length check
  // fails.
  for (std::size_t line = 0, next; line < usage.size(); line = next + 1) {
    next = usage.find('\n', line);
    EXPECT_LE(next - line, 79u) << usage.substr(line, next - line);
  }
}

}  // namespace
