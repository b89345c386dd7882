#include "game/player_file.h"

#include <string>

#include "files/dos_file.h"
#include "game/game_files.h"
#include "game/game_lock.h"
#include "game/game_session.h"
#include "model/bytes.h"
#include "model/question_record.h"
#include "platform/random.h"
#include "terminal/helpers.h"
#include "terminal/session.h"

namespace {

constexpr int32_t kRecord = PlayerRecord::kSize;

// The whole file; false when it cannot be opened or read.
bool ReadWholeFile(DosFiles& files, int handle, std::string& bytes) {
  int32_t size = FileSize(files, handle);
  if (size < 0 || !SeekTo(files, handle, 0)) return false;
  bytes.assign(static_cast<std::size_t>(size), '\0');
  int32_t n = ReadBytes(files, handle, reinterpret_cast<uint8_t*>(bytes.data()), size);
  if (n < 0) return false;
  bytes.resize(static_cast<std::size_t>(n));
  return true;
}

const uint8_t* RecordAt(const std::string& bytes, int32_t index) {
  return reinterpret_cast<const uint8_t*>(bytes.data()) + static_cast<std::size_t>(index) * kRecord;
}

// The byte offset of a record, or -1 for an index no file of the game can
// have (negative, or past what a 32-bit offset reaches).
int32_t RecordOffset(int32_t index) {
  if (index < 0) return -1;
  int64_t offset = static_cast<int64_t>(index) * kRecord;
  return offset > INT32_MAX - kRecord ? -1 : static_cast<int32_t>(offset);
}

bool WriteRecordAt(DosFiles& files, int handle, const PlayerRecord& p, int32_t index) {
  int32_t offset = RecordOffset(index);
  if (offset < 0 || !SeekTo(files, handle, offset)) return false;
  auto bytes = p.Encoded();
  return WriteBytes(files, handle, bytes.data(), kRecord);
}

// A new record at the end of the file (at `index`, the number of whole
// records). When the disk cannot take all of it, the part that went out is
// cut off again, so the file never ends in a record that nobody wrote
// whole.
bool AppendRecord(DosFiles& files, int handle, const PlayerRecord& p, int32_t index) {
  if (WriteRecordAt(files, handle, p, index)) return true;
  int32_t offset = RecordOffset(index);
  if (offset >= 0) files.dos_set_length(handle, offset);
  return false;
}

PlayerRecord NewPlayer(std::string_view key, int32_t index) {
  PlayerRecord p;
  p.last_played.assign("00-00-00");
  p.name.assign(key);
  p.next_question = 0;
  p.total_points = 0;
  p.record_index = index;
  return p;
}

// NextQuestion of a newcomer: a random record of QUESTION.DAT as it is now.
bool PickFirstQuestion(GameSession& game, PlayerRecord& p) {
  int32_t count = RecordCount(game.s.files, game.Path(kQuestionFileName),
                              static_cast<int32_t>(QuestionRecord::kSize));
  if (count < 0) return false;
  if (count > 32767) count = 32767;
  p.next_question = static_cast<int16_t>(count > 0 ? game.s.random.Below(count) : 0);
  return true;
}

// Where the session's player is stored: at its RecordIndex when the record
// there carries its name, else wherever its name is (the file was changed
// under the game); -1 when it is not on file.
int32_t FindOwnRecord(const GameSession& game, const std::string& bytes) {
  auto whole = static_cast<int32_t>(bytes.size() / kRecord);
  int32_t index = game.player.record_index;
  if (index >= 0 && index < whole &&
      PlayerRecord::Decode(RecordAt(bytes, index)).name == game.player.name)
    return index;
  for (int32_t i = 0; i < whole; ++i)
    if (PlayerRecord::Decode(RecordAt(bytes, i)).name == game.player.name) return i;
  return -1;
}

// Rewrites the session's player from what the file holds now: `update`
// gets the stored record and the session's record to fill in, and answers
// false to leave the file as it is.
template <typename Update>
bool RewritePlayer(GameSession& game, Update update, bool* busy = nullptr) {
  GameLock lock(game, LockRegion::kPlayers);
  if (busy) *busy = lock.Busy();
  if (!lock.Held()) return false;
  DosFiles& files = game.s.files;
  int h = files.dos_open(game.Path(kPlayerFileName), 2);
  if (h == -1) return false;
  std::string bytes;
  bool ok = ReadWholeFile(files, h, bytes);
  int32_t index = ok ? FindOwnRecord(game, bytes) : -1;
  ok = index >= 0;
  if (ok) {
    game.player.record_index = index;
    ok = update(PlayerRecord::Decode(RecordAt(bytes, index)));
    if (ok) ok = WriteRecordAt(files, h, game.player, index);
  }
  files.dos_close(h);
  return ok;
}

}  // namespace

bool FindOrCreatePlayer(GameSession& game, std::string_view caller_name) {
  std::string key = Cut(UpperCased(caller_name), 40);
  GameLock lock(game, LockRegion::kPlayers);
  if (!lock.Held()) return false;
  DosFiles& files = game.s.files;
  std::string path = game.Path(kPlayerFileName);

  // Only a file that is not there is made anew: one that cannot be opened
  // (a busy share, after its retries) holds every player's record.
  int h = files.dos_open(path, 2);
  if (h == -1) {
    if (files.LastResult() != kDosFileNotFound) return false;
    h = files.dos_create(path);
    if (h == -1) return false;
    PlayerRecord p = NewPlayer(key, 0);
    bool ok = PickFirstQuestion(game, p) && AppendRecord(files, h, p, 0);
    files.dos_close(h);
    if (ok) game.player = p;
    return ok;
  }

  std::string bytes;
  bool ok = ReadWholeFile(files, h, bytes);
  if (ok) {
    auto whole = static_cast<int32_t>(bytes.size() / kRecord);
    bool found = false;
    for (int32_t i = 0; i < whole && !found; ++i) {
      PlayerRecord p = PlayerRecord::Decode(RecordAt(bytes, i));
      if (p.name == key) {
        // The place is the record's index, whatever the field says.
        p.record_index = i;
        game.player = p;
        found = true;
      }
    }
    if (!found) {
      PlayerRecord p = NewPlayer(key, whole);
      ok = PickFirstQuestion(game, p) && AppendRecord(files, h, p, whole);
      if (ok) game.player = p;
    }
  }
  files.dos_close(h);
  return ok;
}

bool SavePlayer(GameSession& game) {
  // The total belongs to the file: only the end of a round and the monthly
  // reset change it, and either may have happened on another node since
  // this one loaded the record.
  return RewritePlayer(game, [&](const PlayerRecord& stored) {
    game.player.total_points = stored.total_points;
    return true;
  });
}

Claim ClaimTodaysRound(GameSession& game) {
  bool already = false;
  bool ok = RewritePlayer(game, [&](const PlayerRecord& stored) {
    if (stored.last_played == game.today) {
      already = true;
      int32_t index = game.player.record_index;
      game.player = stored;
      game.player.record_index = index;
      return false;
    }
    game.player.last_played = game.today;
    game.player.total_points = stored.total_points;
    return true;
  });
  if (already) return Claim::kAlreadyPlayed;
  return ok ? Claim::kPlay : Claim::kFailed;
}

bool SaveRoundResult(GameSession& game, int32_t todays_points, int16_t next_question, bool* busy) {
  return RewritePlayer(
      game,
      [&](const PlayerRecord& stored) {
        game.player.total_points = static_cast<int32_t>(static_cast<uint32_t>(stored.total_points) +
                                                        static_cast<uint32_t>(todays_points));
        game.player.next_question = next_question;
        return true;
      },
      busy);
}

bool ZeroAllTotals(GameSession& game) {
  GameLock lock(game, LockRegion::kPlayers);
  if (!lock.Held()) return false;
  DosFiles& files = game.s.files;
  int h = files.dos_open(game.Path(kPlayerFileName), 2);
  if (h == -1) return false;
  std::string bytes;
  bool ok = ReadWholeFile(files, h, bytes);
  if (ok) {
    bytes.resize(bytes.size() / kRecord * kRecord);
    for (std::size_t at = 0; at < bytes.size(); at += kRecord) {
      le::PutI32(reinterpret_cast<uint8_t*>(bytes.data()) + at + 52, 0);
    }
    ok = SeekTo(files, h, 0) && WriteBytes(files, h, reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<int32_t>(bytes.size()));
  }
  files.dos_close(h);
  return ok;
}

bool ReadAllPlayers(GameSession& game, std::vector<PlayerRecord>& players) {
  return ReadPlayerFile(game.s.files, game.Path(kPlayerFileName), players);
}

bool ReadPlayerFile(DosFiles& files, const std::string& path, std::vector<PlayerRecord>& players) {
  players.clear();
  int h = files.dos_open(path, 0);
  if (h == -1) return files.LastResult() == kDosFileNotFound;  // no file: no players yet
  std::string bytes;
  bool ok = ReadWholeFile(files, h, bytes);
  files.dos_close(h);
  if (!ok) return false;
  for (std::size_t i = 0; i < bytes.size() / kRecord; ++i)
    players.push_back(PlayerRecord::Decode(RecordAt(bytes, static_cast<int32_t>(i))));
  return true;
}
