// PLAYER.DAT: every caller who ever started the game, in the order they
// first appeared. Fixed 60-byte records, no header, little-endian:
//   offset  0,  9 bytes  LastPlayed    length byte + 8: MM-DD-YY of the last
//                                      round started, "00-00-00" for never
//   offset  9, 41 bytes  Name          length byte + 40: the caller's name in
//                                      upper case; the key of the file
//   offset 50,  2 bytes  NextQuestion  signed 16: first record of the next
//                                      day's five questions
//   offset 52,  4 bytes  TotalPoints   signed 32: points this month
//   offset 56,  4 bytes  RecordIndex   signed 32: the record's own position
// Shared by the game, which keeps it, and zorbdoor's league, which reads
// it. Records are never moved or deleted, so RecordIndex is also where the
// record is rewritten; the game takes it from the record's place in the
// file, which is what it should say (a damaged one is mended by the next
// save). A partial record at the end is not read; a new record goes in its
// place, and an append that the disk cannot take is cut off again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/bytes.h"
#include "model/counted_string.h"

struct PlayerRecord {
  static constexpr std::size_t kSize = 60;

  CountedString<8> last_played = "00-00-00";  // LastPlayed
  CountedString<40> name;                     // Name
  int16_t next_question = 0;                  // NextQuestion
  int32_t total_points = 0;                   // TotalPoints
  int32_t record_index = 0;                   // RecordIndex

  void Encode(uint8_t* out) const {
    last_played.Encode(out + 0);
    name.Encode(out + 9);
    le::PutI16(out + 50, next_question);
    le::PutI32(out + 52, total_points);
    le::PutI32(out + 56, record_index);
  }
  std::array<uint8_t, kSize> Encoded() const {
    std::array<uint8_t, kSize> bytes{};
    Encode(bytes.data());
    return bytes;
  }
  static PlayerRecord Decode(const uint8_t* in) {
    PlayerRecord p;
    p.last_played = CountedString<8>::Decode(in + 0);
    p.name = CountedString<40>::Decode(in + 9);
    p.next_question = le::I16(in + 50);
    p.total_points = le::I32(in + 52);
    p.record_index = le::I32(in + 56);
    return p;
  }
  friend bool operator==(const PlayerRecord&, const PlayerRecord&) = default;
};

inline constexpr const char* kPlayerFileName = "PLAYER.DAT";
