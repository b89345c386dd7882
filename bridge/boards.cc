/*
 * Reads the boards file into Board records and decides which board and caller name an rlogin
 * connection belongs to. ParseBoards hands each line to OpenBoard or TakeSetting, whose setters
 * fill the board opened last; FinishBoards then checks the names and fills in default addresses.
 * IdentifyRloginCaller takes the board from the port or from a tag in the server-user field,
 * checks the peer's address, then tidies the name and joins it to the tag. Addresses are compared
 * as 16 bytes, with IPv4 in its mapped form, and tags are stored in upper case.
 */
#include "bridge/boards.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bridge/rlogin_handshake.h"
#include "model/ascii.h"

namespace {

constexpr std::size_t kTagMax = 8;
// The name as a board's caller may have it: what the listener's prompt
// takes.
constexpr std::size_t kCallerNameMax = 25;

// A carriage return is dropped at the end only, which is what lets files with CR LF line ends
// parse.
std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) out += UpperAscii(c);
  return out;
}

bool IsTag(std::string_view s) {
  if (s.empty() || s.size() > kTagMax) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

std::optional<int> Number(const std::string& s, int lo, int hi) {
  // Nine digits at most, so the value fits an int before the cast; lo and hi are both allowed.
  if (s.empty() || s.size() > 9) return std::nullopt;
  std::optional<int64_t> v = DecimalValue(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<int>(*v);
}

std::vector<AddressRange> Loopback() {
  // Both literals parse, so the optionals are dereferenced without a test.
  return {*ParseAddressRange("127.0.0.0/8"), *ParseAddressRange("::1")};
}

// Blanks squeezed, upper case; nullopt for a byte the name prompt would
// not take, or for brackets, which would make the board's part of a
// player's name ambiguous.
std::optional<std::string> CallerName(std::string_view sent) {
  std::string out;
  for (char c : sent) {
    // Unsigned, so that bytes from 0x80 up compare above 0x7F and are refused instead of turning
    // negative where char is signed.
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F || c == '[' || c == ']') return std::nullopt;
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += UpperAscii(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // The cut can fall right after a blank between two words, so trailing blanks are dropped once
  // more below.
  if (out.size() > kCallerNameMax) out.resize(kCallerNameMax);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The pointer goes into the vector and is good only while that vector is neither changed nor
// destroyed.
const Board* FindTag(const std::vector<Board>& boards, std::string_view tag) {
  const std::string upper = Upper(tag);
  for (const Board& b : boards) {
    if (b.tag == upper) return &b;
  }
  return nullptr;
}

// The tag the server-user field starts with, and the rest.
struct TagAndName {
  // As it was sent: the case is unchanged and the tag may be unknown, so callers use Upper or
  // FindTag before comparing.
  std::string tag;
  std::string rest;
};
// Tries the clearest form first: "[TAG]name", then a known tag before a blank, colon or slash,
// then a known tag run together with the name. With boards AB and ABC, "abcJoe" gives "abc" and
// "Joe", since the longest match wins. An opening bracket that is never closed gives nullopt.
std::optional<TagAndName> SplitServerUser(const std::vector<Board>& boards, std::string_view su) {
  std::string s = Trimmed(su);
  if (!s.empty() && s[0] == '[') {
    std::size_t close = s.find(']');
    if (close == std::string::npos) return std::nullopt;
    return TagAndName{s.substr(1, close - 1), Trimmed(std::string_view(s).substr(close + 1))};
  }
  std::size_t sep = s.find_first_of(" :/");
  if (sep != std::string::npos && FindTag(boards, s.substr(0, sep)) != nullptr)
    return TagAndName{s.substr(0, sep), Trimmed(std::string_view(s).substr(sep + 1))};
  // The tag as the sysop typed it, right before the name: the longest
  // known tag the field starts with.
  const Board* best = nullptr;
  for (const Board& b : boards) {
    if (s.size() > b.tag.size() && Upper(s.substr(0, b.tag.size())) == b.tag &&
        (best == nullptr || b.tag.size() > best->tag.size()))
      best = &b;
  }
  if (best != nullptr) return TagAndName{s.substr(0, best->tag.size()), s.substr(best->tag.size())};
  // Nothing known in front: the whole field, or its first word, is returned as the tag, so that a
  // refusal can name it.
  if (sep == std::string::npos) return TagAndName{s, ""};
  return TagAndName{s.substr(0, sep), Trimmed(std::string_view(s).substr(sep + 1))};
}

RloginRefusal Refuse(std::string line, std::string reason, std::string tag) {
  return RloginRefusal{"Quizzaro: " + std::move(line), std::move(reason), std::move(tag)};
}

}  // namespace

// Compares whole bytes while 8 or more bits are left, then the top bits of one more. With a prefix
// of 116, bytes 0 to 13 must be equal and 4 bits remain, so the mask for byte 14 is 0xF0. A prefix
// of 0 matches every address.
bool AddressRange::Contains(const std::array<uint8_t, 16>& address) const {
  int bits = prefix_bits;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const int mask = bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
    if ((address[i] & mask) != (bytes[i] & mask)) return false;
  }
  return true;
}

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
  std::string s = Trimmed(text);
  AddressRange r;
  std::optional<int> prefix;
  if (std::size_t slash = s.find('/'); slash != std::string::npos) {
    // The address family is not known yet, so 128 is the limit here; IPv4 gets its own limit of 32
    // below.
    prefix = Number(s.substr(slash + 1), 0, 128);
    if (!prefix) return std::nullopt;
    s.resize(slash);
  }
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    if (prefix && *prefix > 32) return std::nullopt;
    r.bytes[10] = r.bytes[11] = 0xFF;
    std::memcpy(&r.bytes[12], &v4, 4);
    r.prefix_bits = 96 + prefix.value_or(32);
  } else if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(r.bytes.data(), &v6, 16);
    r.prefix_bits = prefix.value_or(128);
  } else {
    return std::nullopt;
  }
  return r;
}

std::string AddressText(const std::array<uint8_t, 16>& address) {
  char buf[INET6_ADDRSTRLEN] = {};
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  // A mapped address is shown in the dotted form a sysop would write in a "from" list.
  if (std::equal(std::begin(kMapped), std::end(kMapped), address.begin()))
    return inet_ntop(AF_INET, &address[12], buf, sizeof buf) ? buf : "?";
  return inet_ntop(AF_INET6, address.data(), buf, sizeof buf) ? buf : "?";
}

namespace {

// The boards read so far, and which settings each has had.
struct BoardsRead {
  std::vector<Board> boards;
  // Indexed like boards, so OpenBoard must add to all three together.
  std::vector<bool> has_from, has_name;
};

// Each setting takes its value into the last board read; the text says
// why it cannot, empty when it can.
std::string SetName(const std::string& value, BoardsRead& read) {
  if (value.empty()) return "an empty name";
  read.boards.back().name = value;
  read.has_name.back() = true;
  return {};
}

// Ranges are added to those already there, so a second "from" line extends the first. An empty
// value still sets has_from: the board then has no addresses, and the loopback default is not
// applied.
std::string SetFrom(const std::string& value, BoardsRead& read) {
  std::stringstream list(value);
  std::string item;
  while (std::getline(list, item, ',')) {
    auto range = ParseAddressRange(item);
    if (!range) return "not an address or prefix: " + Trimmed(item);
    read.boards.back().from.push_back(*range);
  }
  read.has_from.back() = true;
  return {};
}

std::string SetSecret(const std::string& value, BoardsRead& read) {
  // Only ever a hash: a secret in the clear would sit in a file the sysop
  // copies and backs up.
  if (value.empty() || value[0] != '$' || !SecretMatchesFormat(value))
    return "secret is the hash zorbdoor --hash-secret prints, not the secret itself";
  read.boards.back().secret_hash = value;
  return {};
}

std::string SetPort(const std::string& value, BoardsRead& read) {
  Board& b = read.boards.back();
  b.port = Number(value, 1, 65535);
  if (!b.port) return "a port is 1 to 65535: " + value;
  // Stops before the last board, which is the one being set and would otherwise clash with itself.
  for (std::size_t i = 0; i + 1 < read.boards.size(); ++i) {
    if (read.boards[i].port == b.port)
      return "port " + value + " is board " + read.boards[i].tag + "'s already";
  }
  return {};
}

std::string SetMinutes(const std::string& value, BoardsRead& read) {
  auto m = Number(value, 5, 1440);
  if (!m) return "minutes are 5 to 1440: " + value;
  read.boards.back().minutes = *m;
  return {};
}

std::string SetSecurity(const std::string& value, BoardsRead& read) {
  Board& b = read.boards.back();
  b.security = Number(value, 1, 255);
  if (!b.security) return "a security level is 1 to 255: " + value;
  return {};
}

struct BoardSetting {
  std::string_view key;
  std::string (*set)(const std::string& value, BoardsRead& read);
};

// A new setting needs a setter and a row here; keys are matched exactly, so "Name" is an unknown
// setting.
constexpr BoardSetting kBoardSettings[] = {
    {"name", SetName}, {"from", SetFrom},       {"secret", SetSecret},
    {"port", SetPort}, {"minutes", SetMinutes}, {"security", SetSecurity},
};

// "[TAG]": a new board.
std::string OpenBoard(const std::string& line, BoardsRead& read) {
  // ParseBoards passes only lines that start with '[', so there is a last character to look at.
  // "[]" gets past this and is refused by IsTag as an empty tag.
  if (line.back() != ']') return "a board's section is \"[TAG]\"";
  std::string tag = Trimmed(std::string_view(line).substr(1, line.size() - 2));
  if (!IsTag(tag)) return "a tag is 1 to 8 letters or digits: " + tag;
  if (FindTag(read.boards, tag) != nullptr) return "board " + Upper(tag) + " is named twice";
  read.boards.push_back(Board{});
  read.boards.back().tag = Upper(tag);
  read.has_from.push_back(false);
  read.has_name.push_back(false);
  return {};
}

// "key = value" for the last board.
std::string TakeSetting(const std::string& line, BoardsRead& read) {
  // Split at the first '=', so a value may contain more of them.
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) return "expected \"key = value\" or \"[TAG]\"";
  if (read.boards.empty()) return "a setting before the first board's \"[TAG]\"";
  const std::string key = Trimmed(std::string_view(line).substr(0, eq));
  const std::string value = Trimmed(std::string_view(line).substr(eq + 1));
  // Tabs at the ends are already trimmed; one inside the value is refused here.
  if (std::any_of(value.begin(), value.end(),
                  [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }))
    return "control characters in the value of " + key;
  for (const BoardSetting& s : kBoardSettings) {
    if (s.key == key) return s.set(value, read);
  }
  return "unknown setting " + key;
}

// Every board named; a board without "from" takes callers from this host.
bool FinishBoards(BoardsRead& read, std::string& error) {
  // Done after the last line because a board's settings may come in any order, so only now is a
  // missing one certain.
  for (std::size_t i = 0; i < read.boards.size(); ++i) {
    if (!read.has_name[i]) {
      error = "board " + read.boards[i].tag + " has no name";
      return false;
    }
    if (!read.has_from[i]) read.boards[i].from = Loopback();
  }
  if (read.boards.empty()) {
    error = "no boards in the file";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<Board>> ParseBoards(std::string_view text, std::string& error) {
  BoardsRead read;
  std::istringstream in{std::string(text)};
  std::string raw;
  // Blank lines and comments count too, so the number in an error is the one an editor shows. The
  // first error ends the reading, and no boards are returned.
  for (int number = 1; std::getline(in, raw); ++number) {
    std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    std::string why = line[0] == '[' ? OpenBoard(line, read) : TakeSetting(line, read);
    if (!why.empty()) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
  }
  if (!FinishBoards(read, error)) return std::nullopt;
  // A member is not moved implicitly on return; without std::move the whole list would be copied.
  return std::move(read.boards);
}

std::optional<std::vector<Board>> ReadBoardsFile(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot read the boards file " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << f.rdbuf();
  auto boards = ParseBoards(text.str(), error);
  if (!boards) error = path + ": " + error;
  return boards;
}

// The name is cut, never the tag: for tag ABC the suffix " [ABC]" takes 6 characters and the name
// gets what is left of the capacity. The min keeps the unsigned subtraction from wrapping round.
std::string LeaguePlayerName(std::string_view name, std::string_view tag) {
  const std::string suffix = " [" + std::string(tag) + "]";
  std::string cut(name.substr(
      0, kPlayerNameCapacity - std::min<std::size_t>(suffix.size(), kPlayerNameCapacity)));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + suffix;
}

std::string TagOfPlayerName(std::string_view player) {
  while (!player.empty() && player.back() == ' ') player.remove_suffix(1);
  // Four characters is the shortest suffix, " [A]".
  if (player.size() < 4 || player.back() != ']') return "";
  std::size_t open = player.rfind(" [");
  if (open == std::string_view::npos) return "";
  // Leaves out the blank and both brackets: in "JOE [AB]" open is 3, so the tag starts at 5 and is
  // 8 - 3 - 3 = 2 long.
  std::string_view tag = player.substr(open + 2, player.size() - open - 3);
  return IsTag(tag) ? Upper(tag) : "";
}

std::variant<RloginCaller, RloginRefusal> IdentifyRloginCaller(
    const std::vector<Board>& boards, const Board* port_board, const RloginHandshake& handshake,
    const std::array<uint8_t, 16>& peer) {
  const Board* board = port_board;
  std::string sent_name;
  // On a board's own port only that board's tag can be recognised. The one-board copy serves the
  // split alone; board keeps pointing at the caller's object.
  auto split =
      SplitServerUser(port_board ? std::vector<Board>{*port_board} : boards, handshake.server_user);
  std::string sent_tag = split ? split->tag : "";
  if (port_board != nullptr) {
    // The port tells the board; a tag in front of the name is only
    // taken off when it is that board's.
    if (split && Upper(split->tag) == port_board->tag) {
      sent_name = split->rest;
    } else {
      // What was split off was part of the name: "JOE SMITH" on the port of board ABC splits into
      // JOE and SMITH, and the whole field is used again.
      sent_name = handshake.server_user;
      sent_tag = port_board->tag;
    }
  } else {
    if (!split || !IsTag(split->tag))
      return Refuse("no board tag was given; ask your board's sysop.", "no tag in server-user",
                    split ? split->tag : "");
    board = FindTag(boards, split->tag);
    if (board == nullptr)
      return Refuse("this server does not know board " + Upper(split->tag) + ".", "unknown tag",
                    Upper(split->tag));
    sent_name = split->rest;
  }
  // A board with an empty list refuses every address.
  if (std::none_of(board->from.begin(), board->from.end(),
                   [&](const AddressRange& r) { return r.Contains(peer); }))
    return Refuse("board " + board->tag + " may not call from this address.",
                  "address not listed for the board", board->tag);
  // Only a board without a secret falls back on the client-user field; with one, a missing name is
  // refused below.
  if (Trimmed(sent_name).empty() && board->secret_hash.empty()) sent_name = handshake.client_user;
  auto name = CallerName(sent_name);
  if (!name || name->empty())
    return Refuse("no usable caller name came from board " + board->tag + ".",
                  name ? "no caller name" : "a caller name with bytes a name may not have",
                  board->tag);
  // The board pointer goes out with the result, so the boards must outlive it.
  return RloginCaller{board, *name, LeaguePlayerName(*name, board->tag)};
}

// IdentifyRloginCaller does not compare secrets; this builds the refusal for the code that does.
RloginRefusal WrongSecret(const Board& board) {
  return Refuse("board " + board.tag + "'s secret does not match.", "wrong secret", board.tag);
}
