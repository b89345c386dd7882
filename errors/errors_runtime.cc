// Run-time errors: their classes and texts, and the report that ends the
// program through the fatal exit.
#include <array>
#include <string>
#include <utility>

#include "errors/errors.h"
#include "model/counted_string.h"
#include "terminal/helpers.h"

namespace {

// The longest line the table below can give is 72 characters, prefix and address included, so this
// bound leaves room for longer texts.
constexpr std::size_t kMessageCapacity = 128;
constexpr std::size_t kErrorTextCapacity = 255;

// Searched from end to end, so the order is free, and a number entered twice would show its later
// text. A number without an entry is still accepted and is shown as digits.
constexpr std::pair<int, const char*> kErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {8, "Not enough memory"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
    {208, "Overlay Manager not initialized"},
    {209, "Error accessing overlay"},
};

// The class of an error number, by range.
const char* ErrorClass(int number) {
  // The four ranges join without gaps from 1 to 249; zero, negative numbers and 250 upwards reach
  // the last return.
  if (number >= 1 && number <= 99) return "DOS";
  if (number >= 100 && number <= 149) return "I/O";
  if (number >= 150 && number <= 199) return "CRITICAL";
  if (number >= 200 && number <= 249) return "FATAL";
  return "UNKNOWN";
}

}  // namespace

std::string ErrorText(int number) {
  // The digits stand in until a text is found, so 7 gives "DOS: 7" and 2 gives "DOS: File not
  // found".
  std::string text = std::to_string(number);
  for (const auto& [n, t] : kErrorTexts) {
    if (n == number) text = t;
  }
  return Cut(std::string(ErrorClass(number)) + ": " + text, kErrorTextCapacity);
}

// The upper 16 bits of the address are printed before the colon and the lower 16 after it:
// 0x0001ABCD becomes 0001:ABCD. FatalExit must not return, because this function is declared
// noreturn.
[[noreturn]] void RuntimeErrorReport(Session& s, int number, uint32_t address) {
  std::string message = "Runtime error: " + ErrorText(number) +
                        " PC=" + HexWord(static_cast<uint16_t>(address >> 16)) + ":" +
                        HexWord(static_cast<uint16_t>(address & 0xFFFF));
  FatalExit(s, Cut(message, kMessageCapacity));
}
