// Today's questions: five records of QUESTION.DAT taken in file order from
// the player's NextQuestion, wrapping round at the end of the file.
// The record layout is in model/question_record.h.
#pragma once

#include <array>
#include <cstdint>

#include "model/question_record.h"

struct GameSession;

struct DrawnQuestion {
  QuestionRecord record;
  int16_t record_number = 0;  // RecordNumber: where it was read from
  friend bool operator==(const DrawnQuestion&, const DrawnQuestion&) = default;
};

inline constexpr const char* kQuestionFileName = "QUESTION.DAT";

// Fills the session's five questions from record `start` modulo the record
// count on. False on any file failure and for a file without a whole
// record; the entries read before a failure stay as they are.
bool DrawQuestions(GameSession& game, int16_t start);
