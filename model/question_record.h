// One question of QUESTION.DAT: a file of fixed 190-byte records with no
// header, record numbers counted from 0. Shared by the game, which reads it,
// and the converter, which writes it; header-only so that the converter
// needs nothing else of the game.
//
// Byte layout (little-endian, no padding):
//   offset   0, 65 bytes  Question       length byte (0..64) + 64 bytes
//   offset  65, 31 bytes  Answer 1       length byte (0..30) + 30 bytes
//   offset  96, 31 bytes  Answer 2
//   offset 127, 31 bytes  Answer 3
//   offset 158, 31 bytes  Answer 4
//   offset 189,  1 byte   CorrectAnswer  '1', '2', '3' or '4'
// Bytes of a string beyond its length have no defined content: readers
// ignore them, and we write them as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/counted_string.h"

struct QuestionRecord {
  static constexpr std::size_t kSize = 190;
  static constexpr std::size_t kQuestionOffset = 0;
  static constexpr std::size_t kAnswerOffsets[4] = {65, 96, 127, 158};
  static constexpr std::size_t kCorrectAnswerOffset = 189;

  CountedString<64> question;                // Question
  std::array<CountedString<30>, 4> answers;  // Answer 1..4 (index 0..3)
  uint8_t correct_answer = '1';              // CorrectAnswer, a digit character

  void Encode(uint8_t* out) const {
    question.Encode(out + kQuestionOffset);
    for (std::size_t i = 0; i < answers.size(); ++i) answers[i].Encode(out + kAnswerOffsets[i]);
    out[kCorrectAnswerOffset] = correct_answer;
  }
  std::array<uint8_t, kSize> Encoded() const {
    std::array<uint8_t, kSize> bytes{};
    Encode(bytes.data());
    return bytes;
  }
  static QuestionRecord Decode(const uint8_t* in) {
    QuestionRecord r;
    r.question = CountedString<64>::Decode(in + kQuestionOffset);
    for (std::size_t i = 0; i < r.answers.size(); ++i)
      r.answers[i] = CountedString<30>::Decode(in + kAnswerOffsets[i]);
    r.correct_answer = in[kCorrectAnswerOffset];
    return r;
  }

  friend bool operator==(const QuestionRecord&, const QuestionRecord&) = default;
};
