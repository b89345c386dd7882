/*
 * Reads five consecutive records of the question file into the session, going back to the first
 * record once the last has been read. The file is opened, read and closed within the one call,
 * also when a read fails.
 */
#include "game/questions.h"

#include <algorithm>

#include "files/dos_file.h"
#include "game/game_files.h"
#include "game/game_session.h"
#include "terminal/session.h"

bool DrawQuestions(GameSession& game, int16_t start) {
  constexpr auto kRecord = static_cast<int32_t>(QuestionRecord::kSize);
  DosFiles& files = game.s.files;
  int h = files.dos_open(game.Path(kQuestionFileName), 0);
  if (h == -1) return false;
  int32_t size = FileSize(files, h);
  // The count is a 16-bit number of records; the file holds at most 32767.
  int32_t count = size < 0 ? -1 : std::min<int32_t>(size / kRecord, 32767);
  bool ok = count > 0;
  // Without a whole record `ok` is false, which keeps the modulo from dividing by zero.
  int32_t index = ok ? start % count : 0;
  ok = ok && SeekTo(files, h, index * kRecord);
  for (auto& entry : game.questions) {
    if (!ok) break;
    std::array<uint8_t, QuestionRecord::kSize> bytes{};
    ok = ReadBytes(files, h, bytes.data(), kRecord) == kRecord;
    if (!ok) break;
    entry.record_number = static_cast<int16_t>(index);
    entry.record = QuestionRecord::Decode(bytes.data());
    if (++index >= count) {
      index = 0;
      ok = SeekTo(files, h, 0);
    }
  }
  files.dos_close(h);
  return ok;
}
