// The boards file of `zorbdoor --rlogin`: the boards whose callers may play
// on this server, and how a connection is known to come from one of them.
//
// A text file of sections, one per board, "#" starting a comment line:
//
//   [FB]                      the board's tag: 1-8 letters or digits
//   name = Fred's Board       its display name (required)
//   from = 192.0.2.7          addresses it may connect from, comma-separated,
//   from = 2001:db8::/48      each an address or a prefix (default: loopback)
//   secret = $y$j9T$...       the hash of its secret (zorbdoor --hash-secret)
//   port = 5514               an RLogin port of its own (an SSH tunnel's end)
//   minutes = 60              the minutes a caller gets per call
//   security = 20             the caller's security level (default --security)
//
// RLogin proves nothing of who sends it, so a board is known by the address
// or the port it comes in on, and by its secret where it has one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct RloginHandshake;

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped into IPv6), with the
// number of leading bits that must match.
struct AddressRange {
  std::array<uint8_t, 16> bytes{};
  int prefix_bits = 128;
  bool Contains(const std::array<uint8_t, 16>& address) const;
};

// "192.0.2.7", "::1", "192.0.2.0/24", "2001:db8::/32"; nullopt when it is
// none of these.
std::optional<AddressRange> ParseAddressRange(std::string_view text);
// An address as text, IPv4 as dotted quad.
std::string AddressText(const std::array<uint8_t, 16>& address);

struct Board {
  std::string tag;  // upper case
  std::string name;
  std::vector<AddressRange> from;  // never empty once read
  std::string secret_hash;         // empty: no secret
  std::optional<int> port;
  int minutes = 60;
  std::optional<int> security;  // nullopt: --security
};

// The boards of a boards file's text. nullopt and `error` (with the line
// number) when anything in it is wrong.
std::optional<std::vector<Board>> ParseBoards(std::string_view text, std::string& error);
std::optional<std::vector<Board>> ReadBoardsFile(const std::string& path, std::string& error);

// The name a board's caller plays under: the caller's name and the tag,
// "JOHN SMITH [FB]". The door's name field holds 25 characters, so the
// caller's name is cut to what leaves room for the whole tag.
constexpr int kPlayerNameCapacity = 25;
std::string LeaguePlayerName(std::string_view name, std::string_view tag);
// The tag of a league player's name ("JOHN SMITH [FB]": "FB"); empty for
// a name that carries none.
std::string TagOfPlayerName(std::string_view player);

// Who an RLogin connection is: its board and the caller's name on it.
struct RloginCaller {
  const Board* board = nullptr;
  std::string name;    // as the board knows the caller, upper case
  std::string player;  // LeaguePlayerName
};
// Why one is turned away: one line for the caller, the reason for the log
// (neither ever holds the secret), and the tag as it was sent.
struct RloginRefusal {
  std::string line;
  std::string reason;
  std::string tag;
};

// The board and name from the handshake: the board is the one whose own
// port the call came in on (`port_board`), else the tag at the start of
// server-user ("[FB]John", "[FB] John", "FB John", or the tag as typed
// before the name, "FBJohn"). The name follows the tag; where it is
// missing, client-user is the name, unless the board has a secret, which
// client-user then carries. The secret itself is checked by
// SecretMatches, later and away from the accepting loop (it is slow on
// purpose).
std::variant<RloginCaller, RloginRefusal> IdentifyRloginCaller(const std::vector<Board>& boards,
                                                               const Board* port_board,
                                                               const RloginHandshake& handshake,
                                                               const std::array<uint8_t, 16>& peer);

// The refusal of a wrong secret.
RloginRefusal WrongSecret(const Board& board);

// The hash of a secret for the boards file: yescrypt through crypt(3),
// with a fresh random salt. Empty and `error` when it cannot be made.
std::string HashSecret(const std::string& secret, std::string& error);
// Whether `secret` hashes to `hash`.
bool SecretMatches(const std::string& secret, const std::string& hash);
// Whether `hash` is a hash crypt(3) takes as sound (a known, enabled and not
// too cheap method).
bool SecretMatchesFormat(const std::string& hash);
