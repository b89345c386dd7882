/*
 * Turns screen changes into frames on the node's side and frames back into a screen on the
 * viewer's. ScreenFrames() compares two screens and packs the differences with Frame(); the
 * receiver cuts its byte stream into messages with TakeMessage() and gives them to
 * ApplyScreenMessage(). No state is kept here, so the caller holds the buffer and both screens. A
 * header must come before the rows that depend on its row count.
 */
#include "sysop/watch_protocol.h"

#include <algorithm>

#include "model/bytes.h"

namespace watch {

namespace {

constexpr std::size_t kFrameHead = 3;
constexpr std::size_t kHeaderSize = 6;
// The row number and 80 cells of two bytes: 161 bytes, well within kMaxPayload.
constexpr std::size_t kRowSize = 1 + 2 * ScreenModel::kColumns;
// A row number travels in one byte.
constexpr int kMaxRows = 255;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void PutU16(std::string& out, int v) {
  uint8_t b[2];
  le::PutU16(b, static_cast<uint16_t>(v));
  out.append(reinterpret_cast<const char*>(b), 2);
}

bool SameRow(const ScreenModel& a, const ScreenModel& b, int row) {
  for (int c = 1; c <= ScreenModel::kColumns; ++c) {
    if (!(a.At(c, row) == b.At(c, row))) return false;
  }
  return true;
}

}  // namespace

std::string Frame(uint8_t type, std::string_view payload) {
  std::string out;
  out.reserve(kFrameHead + payload.size());
  out.push_back(static_cast<char>(type));
  PutU16(out, static_cast<int>(payload.size()));
  out.append(payload);
  return out;
}

bool TakeMessage(std::string& buffer, std::optional<Message>& message) {
  message.reset();
  if (buffer.size() < kFrameHead) return true;
  std::size_t length = le::U16(Bytes(buffer) + 1);
  // Checked before waiting for the payload, so a false length cannot make the buffer grow towards
  // 64 KB.
  if (length > kMaxPayload) return false;
  if (buffer.size() < kFrameHead + length) return true;
  message = Message{static_cast<uint8_t>(buffer[0]), buffer.substr(kFrameHead, length)};
  buffer.erase(0, kFrameHead + length);
  return true;
}

std::string ScreenFrames(const ScreenModel* shown, const ScreenModel& now) {
  const int rows = std::min(now.Rows(), kMaxRows);
  // With another row count the viewer starts from a blank screen, so the old picture is no basis
  // for comparison and everything is sent.
  if (shown != nullptr && shown->Rows() != now.Rows()) shown = nullptr;
  std::string out;
  if (shown == nullptr || shown->HardwareX() != now.HardwareX() ||
      shown->HardwareY() != now.HardwareY()) {
    std::string header;
    PutU16(header, rows);
    PutU16(header, now.HardwareX());
    PutU16(header, now.HardwareY());
    out += Frame(kHeader, header);
  }
  for (int r = 1; r <= rows; ++r) {
    if (shown != nullptr && SameRow(*shown, now, r)) continue;
    std::string row(1, static_cast<char>(r));
    for (int c = 1; c <= ScreenModel::kColumns; ++c) {
      const Cell& cell = now.At(c, r);
      row.push_back(static_cast<char>(cell.ch));
      row.push_back(static_cast<char>(cell.attr));
    }
    out += Frame(kRow, row);
  }
  return out;
}

bool ApplyScreenMessage(const Message& m, ScreenModel& screen) {
  const uint8_t* p = Bytes(m.payload);
  if (m.type == kHeader) {
    if (m.payload.size() != kHeaderSize) return false;
    int rows = le::U16(p);
    if (rows < 1 || rows > kMaxRows) return false;
    // Replaced only when the count differs, since a header that just moves the cursor must keep
    // the picture.
    if (rows != screen.Rows()) screen = ScreenModel(rows);
    screen.SetHardwareCursor(le::U16(p + 2), le::U16(p + 4));
    return true;
  }
  if (m.type == kRow) {
    if (m.payload.size() != kRowSize) return false;
    int row = p[0];
    if (row < 1 || row > screen.Rows()) return false;
    for (int c = 1; c <= ScreenModel::kColumns; ++c) {
      // Column 1 is read from bytes 1 and 2, column 80 from bytes 159 and 160, the last of the
      // payload.
      screen.Put(c, row, Cell{p[1 + 2 * (c - 1)], p[2 + 2 * (c - 1)]});
    }
    return true;
  }
  return false;
}

}  // namespace watch
