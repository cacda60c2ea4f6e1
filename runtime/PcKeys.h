#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// Scan codes of a key that takes modifiers: plain, Shift, Ctrl, Alt.
struct ModifiedKey {
  std::uint8_t plain, shift, ctrl, alt;
};

inline constexpr ModifiedKey kHomeKey{kHome, kHome, 119, 151}, kUpKey{kUp, kUp, 141, 152},
    kPgUpKey{kPgUp, kPgUp, 132, 153}, kLeftKey{kLeft, kLeft, 115, 155},
    kRightKey{kRight, kRight, 116, 157}, kEndKey{kEnd, kEnd, 117, 159},
    kDownKey{kDown, kDown, 145, 160}, kPgDnKey{kPgDn, kPgDn, 118, 161},
    kInsKey{kIns, kIns, 146, 162}, kDelKey{kDel, kDel, 147, 163}, kF11Key{kF11, 135, 137, 139},
    kF12Key{kF12, 136, 138, 140};

// The cursor keys above the arrows and the arrows, as the enhanced keyboard has them.
inline constexpr std::array<ModifiedKey, 10> kCursorKeys = {
    kHomeKey, kUpKey, kPgUpKey, kLeftKey, kRightKey, kEndKey, kDownKey, kPgDnKey, kInsKey, kDelKey};

// F1 to F12: F1 to F10 are four runs of ten codes.
constexpr ModifiedKey FunctionKey(int n) {
  if (n == 11) return kF11Key;
  if (n == 12) return kF12Key;
  const auto at = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(kF1 + at), static_cast<std::uint8_t>(84 + at),
          static_cast<std::uint8_t>(94 + at), static_cast<std::uint8_t>(104 + at)};
}
inline constexpr std::array<ModifiedKey, 12> kFunctionKeys = {
    FunctionKey(1), FunctionKey(2),  FunctionKey(3),  FunctionKey(4),
    FunctionKey(5), FunctionKey(6),  FunctionKey(7),  FunctionKey(8),
    FunctionKey(9), FunctionKey(10), FunctionKey(11), FunctionKey(12)};

// The PC's Alt scan code of the key that gives `c` (US layout); none where it has no Alt form.
std::optional<std::uint8_t> AltScanCode(unsigned char c);
// The same key with Alt held; the key itself where the PC has no Alt form of it.
std::string WithAlt(const std::string& key);

}  // namespace morvel::pc
