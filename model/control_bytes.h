// The control bytes the door's texts and keys are made of.
#pragma once

#include <cstdint>

namespace ctl {
constexpr uint8_t kCtrlE = 0x05;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCtrlK = 0x0B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kCtrlX = 0x18;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
}  // namespace ctl
