// File operations that end through the fatal exit when a file cannot be
// opened, read or written as expected.
#include "errors/errors.h"
#include "files/dos_file.h"
#include "terminal/session.h"

namespace {

constexpr uint16_t kCodeWriteRecord = 9998;
constexpr uint16_t kCodeReadRecord = 9999;

// The number of whole records of `size` bytes in the open file.
int32_t RecordCount(Session& s, int handle, uint16_t size) {
  s.files.dos_lseek(handle, 0, 2);
  int32_t length = s.files.dos_position();
  if (size == 0 || length < 0) return 0;
  return length / size;
}

// Record numbers up to the count pass (the count itself reads nothing or
// appends one record); negative numbers never do.
bool BeyondEnd(int32_t record, int32_t count) { return record < 0 || record > count; }

// Seeks to the record from the start: by record number where DOS counts
// them in 16 bits, by byte offset beyond.
void SeekRecord(Session& s, int handle, int32_t record, uint16_t size) {
  if (record <= 0xFFFF) {
    s.files.dos_rseek(handle, static_cast<uint16_t>(record), size, 0);
  } else {
    s.files.dos_lseek(handle, static_cast<int32_t>(static_cast<int64_t>(record) * size), 0);
  }
}

[[noreturn]] void BeyondEndExit(Session& s, const char* what, const std::string& name,
                                int32_t record, int32_t count) {
  s.params.record_file = name;
  s.params.number = static_cast<uint16_t>(record);
  s.params.second_number = static_cast<uint16_t>(count);
  ErrorExit(s, std::string("ATTEMPTED ") + what + " BEYOND EOF, FN=$4$ N=$5W$ EOF=$6W$");
}

}  // namespace

int OpenOrExit(Session& s, std::string_view name, int mode, uint16_t code) {
  int handle = s.files.dos_open(name, mode);
  if (handle == -1) OpenErrorExit(s, code);
  return handle;
}

void WriteOrExit(Session& s, int handle, const uint8_t* buffer, uint16_t count) {
  s.files.dos_write(handle, buffer, count);
  if (s.files.ShortWrite()) WriteFailureExit(s, handle, count);
}

void WriteFailureExit(Session& s, int handle, uint16_t count) {
  s.params.record_file = s.files.HandleName(handle);
  s.params.number = static_cast<uint16_t>(s.files.LastResult());
  s.params.second_number = count;
  ErrorExit(s, "WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

void ReadOrExit(Session& s, int handle, uint8_t* buffer, uint16_t count) {
  int32_t position = s.files.dos_position();
  int32_t n = s.files.dos_read(handle, buffer, count);
  if (n == count) return;
  s.params.long_number = position;
  s.params.record_file = s.files.HandleName(handle);
  s.params.number = count;
  s.params.second_number = static_cast<uint16_t>(n);
  ErrorExit(s, "READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
}

void ReadRecordOrExit(Session& s, std::string_view name, int32_t record, uint8_t* buffer,
                      uint16_t size) {
  int handle = OpenOrExit(s, name, 0, kCodeReadRecord);
  int32_t count = RecordCount(s, handle, size);
  if (BeyondEnd(record, count)) {
    std::string file = s.files.HandleName(handle);
    s.files.dos_close(handle);
    BeyondEndExit(s, "READ", file, record, count);
  }
  SeekRecord(s, handle, record, size);
  ReadOrExit(s, handle, buffer, size);
  s.files.dos_close(handle);
}

void WriteRecordOrExit(Session& s, int handle, int32_t record, const uint8_t* buffer,
                       uint16_t size) {
  int32_t count = RecordCount(s, handle, size);
  if (BeyondEnd(record, count))
    BeyondEndExit(s, "WRITE", s.files.HandleName(handle), record, count);
  SeekRecord(s, handle, record, size);
  WriteOrExit(s, handle, buffer, size);
}

void WriteRecordToFile(Session& s, std::string_view name, int32_t record, const uint8_t* buffer,
                       uint16_t size) {
  int handle = OpenOrExit(s, name, 2, kCodeWriteRecord);
  WriteRecordOrExit(s, handle, record, buffer, size);
  s.files.dos_close(handle);
}
