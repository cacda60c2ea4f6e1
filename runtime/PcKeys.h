#pragma once

#include <cstdint>
#include <string>

// The PC keyboard's vocabulary. A key string is "", one character byte, or the byte 0 followed
// by a scan code: the key itself for keys without a character (arrows, PgDn, F1), or Alt and the
// key for keys that have one.
namespace morvel::pc {

// The key string of a key without a character.
inline std::string Scan(std::uint8_t code) { return std::string{'\0', static_cast<char>(code)}; }

// Character keys, as their one byte.
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kSpace = 32;
constexpr std::uint8_t kCtrlBackspace = 127;

// Scan codes.
constexpr std::uint8_t kCtrlAt = 3;  // Ctrl+@, and Ctrl+Break: 0 0 in the type-ahead
constexpr std::uint8_t kAltBackspace = 14;
constexpr std::uint8_t kShiftTab = 15;
constexpr std::uint8_t kAltEnter = 28;
constexpr std::uint8_t kF1 = 59;  // to F10 at 68
constexpr std::uint8_t kF10 = 68;
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPgUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPgDn = 81;
constexpr std::uint8_t kIns = 82;
constexpr std::uint8_t kDel = 83;
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kF12 = 134;
constexpr std::uint8_t kAltTab = 165;

}  // namespace morvel::pc
