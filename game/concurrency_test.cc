// Several nodes of one board playing at once against one game directory.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "game/high_scores.h"
#include "game/player_file.h"
#include "tests/fixtures/game_world.h"

namespace {

// A node's world: a wait for another node's section gives the processor
// away, so that the node holding it gets on.
struct NodeThread : fixture::World {
  explicit NodeThread(const std::string& dir) : fixture::World(fixture::Terminal::kHeadless) {
    clock.yield_on_sleep = true;
    game.dir = dir;
    game.today.assign("06-15-26");
    game.lock_wait_ms = 1 << 30;  // the bound is tested elsewhere
  }
  GameSession game{s};
};

constexpr int kNodes = 4;
constexpr int kPlayersPerNode = 5;  // 20 players: the whole month table
constexpr int kRounds = 2;

int32_t RoundPoints(int node, int player) { return 10 * (node * kPlayersPerNode + player + 1); }

TEST(ConcurrencyTest, NodesAddingPlayersAndFinishingRoundsLoseNothing) {
  game_test::World w;  // the directory, with its question file
  w.Write("QUESTION.DAT", game_test::QuestionFile(50));
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::atomic<int> failures{0};

  // A reader that never finds HS.DAT other than whole.
  std::thread reader([&] {
    while (!done) {
      std::ifstream f(w.File("HS.DAT"), std::ios::binary);
      if (!f) continue;
      std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      ++reads;
      if (bytes.size() != HighScores::kFileSize) ++torn;
    }
  });

  std::vector<std::thread> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.emplace_back([&, n] {
      NodeThread node(w.game.dir);
      for (int round = 0; round < kRounds; ++round) {
        for (int p = 0; p < kPlayersPerNode; ++p) {
          GameSession& g = node.game;
          std::string name = "NODE " + std::to_string(n) + " PLAYER " + std::to_string(p);
          bool ok = FindOrCreatePlayer(g, name) && ReadHighScores(g);
          g.player.last_played.assign("06-15-26");
          ok = ok && SavePlayer(g) &&
               SaveRoundResult(g, static_cast<int16_t>(RoundPoints(n, p)), 7) &&
               RecordRoundInHighScores(g);
          if (!ok) ++failures;
        }
      }
    });
  }
  for (auto& t : nodes) t.join();
  done = true;
  reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";

  // Every player once, at its own index, with both rounds counted.
  std::vector<PlayerRecord> players;
  ASSERT_TRUE(ReadAllPlayers(w.game, players));
  ASSERT_EQ(players.size(), static_cast<std::size_t>(kNodes * kPlayersPerNode));
  std::map<std::string, int32_t> totals;
  for (std::size_t i = 0; i < players.size(); ++i) {
    EXPECT_EQ(players[i].record_index, static_cast<int32_t>(i));
    totals[players[i].name.str()] = players[i].total_points;
  }
  ASSERT_EQ(totals.size(), players.size());
  for (int n = 0; n < kNodes; ++n)
    for (int p = 0; p < kPlayersPerNode; ++p)
      EXPECT_EQ(totals["NODE " + std::to_string(n) + " PLAYER " + std::to_string(p)],
                kRounds * RoundPoints(n, p));

  // Every player's last round in the table, highest first.
  HighScores hs;
  ASSERT_TRUE(HighScores::Decode(w.Read("HS.DAT"), hs));
  ASSERT_EQ(w.Read("HS.DAT").size(), HighScores::kFileSize);
  std::set<std::string> named;
  for (std::size_t i = 0; i < hs.month_table.size(); ++i) {
    const auto& e = hs.month_table[i];
    EXPECT_EQ(totals[e.name.str()], e.score) << e.name.str();
    named.insert(e.name.str());
    if (i > 0) {
      EXPECT_GT(hs.month_table[i - 1].score, e.score);
    }
  }
  EXPECT_EQ(named.size(), totals.size());
  EXPECT_EQ(hs.all_time_high, hs.month_table[0]);
}

}  // namespace
