/*
 * Records league rounds in an append-only text file and reads them back. A round is inferred, not
 * reported: LastPlayedOf is to be called before and after a call, and NoteLeagueRound compares the
 * two days and appends a line when they differ. ParseLeagueLedger splits such text into records
 * again. Nothing is kept in memory between calls.
 */
#include "bridge/league_ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "model/ascii.h"
#include "model/player_record.h"

namespace {

std::string InDir(const std::string& dir, const char* name) {
  return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
}

// MM-DD-YY.
bool IsDay(std::string_view d) {
  // Checks the shape, not the calendar: 13-45-99 passes. 00-00-00 is refused, as it stands for no
  // day played.
  return d.size() == 8 && d[2] == '-' && d[5] == '-' && IsDigit(d[0]) && IsDigit(d[1]) &&
         IsDigit(d[3]) && IsDigit(d[4]) && IsDigit(d[6]) && IsDigit(d[7]) && d != "00-00-00";
}

}  // namespace

// The bound on at skips a partial record at the end. The first record with exactly this name wins.
std::string LastPlayedOf(const std::string& game_dir, std::string_view player) {
  std::ifstream f(InDir(game_dir, kPlayerFileName), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (std::size_t at = 0; at + PlayerRecord::kSize <= bytes.size(); at += PlayerRecord::kSize) {
    PlayerRecord p = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    if (p.name.view() == player) return std::string(p.last_played.view());
  }
  return "";
}

bool NoteLeagueRound(const std::string& game_dir, std::string_view tag, std::string_view player,
                     const std::string& before, const std::string& after, std::string& error) {
  // No round to note counts as success, so false is left for a failed write.
  if (!IsDay(after) || after == before) return true;
  const std::string line = after + " " + std::string(tag) + " " + std::string(player) + "\n";
  const std::string path = InDir(game_dir, kLeagueLedgerName);
  // One write of one short line with O_APPEND: lines of nodes writing at
  // once never mix.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    error = "cannot add the round to " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

std::vector<LeagueRound> ParseLeagueLedger(std::string_view text) {
  std::vector<LeagueRound> rounds;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // Without its LF the last line may still be being written, so it is left out.
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || !IsDay(line.substr(0, first))) continue;
    // In "06-15-26 FB ANN [FB]" the spaces are at 8 and 11, giving the tag FB and the player "ANN
    // [FB]". Later spaces belong to the name, so a tag must not contain one.
    rounds.push_back({std::string(line.substr(0, first)),
                      std::string(line.substr(first + 1, second - first - 1)),
                      std::string(line.substr(second + 1))});
  }
  return rounds;
}
