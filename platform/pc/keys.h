// BIOS keystroke words (scan code in the high byte, character in the low) of a
// US keyboard, for the front ends that turn host input into keystrokes.
#pragma once
#include <cstdint>

namespace pc {

namespace key {
constexpr uint16_t kEnter = 0x1C0D, kEscape = 0x011B, kBackspace = 0x0E08, kTab = 0x0F09;
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kHome = 0x4700, kEnd = 0x4F00, kPageUp = 0x4900, kPageDown = 0x5100;
constexpr uint16_t kInsert = 0x5200, kDelete = 0x5300, kShiftTab = 0x0F00;
constexpr uint16_t kF1 = 0x3B00, kF11 = 0x8500, kF12 = 0x8600;  // F2-F10 follow F1
// Keypad digits and marks with Num Lock on.
constexpr uint16_t kPad[10] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                               0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
constexpr uint16_t kPadPoint = 0x532E, kPadSlash = 0x352F, kPadStar = 0x372A;
constexpr uint16_t kPadMinus = 0x4A2D, kPadPlus = 0x4E2B, kPadEnter = 0x1C0D;
}  // namespace key

constexpr uint8_t scan_code(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}

constexpr uint16_t function_key(int n) {  // n = 1 to 12
    return n <= 10 ? static_cast<uint16_t>(key::kF1 + (n - 1) * 0x100)
                   : (n == 11 ? key::kF11 : key::kF12);
}

// The keystroke that types a code page 437 character: its key's scan code on
// a US keyboard, Ctrl with a letter for 1 to 26, and scan code 0 (as Alt with
// the keypad gives) for characters that have no key. 8 and 127 are Backspace.
uint16_t key_for_char(uint8_t ch);

}  // namespace pc
