#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/PcKeys.h"

// What the PC keyboard gives for the keys terminals send: the key decoder's tables, and what
// the terminfo reader asks of them.
namespace morvel::keys {

using pc::AltScanCode;
using pc::ModifiedKey;
using pc::WithAlt;

// The key of "CSI n ~" (Home 1 and 7, Ins 2, ..., F12 24); null for none.
const ModifiedKey* TildeKey(int code);
// The key of "CSI X" and "SS3 X" (arrows, Home, End, F1 to F4); null for none.
const ModifiedKey* LetterKey(char final);
// The key with xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8.
std::string WithModifier(const ModifiedKey& key, int modifier);

// A sequence a terminal sends and the PC key string it stands for, both kept in place.
struct KeySequence {
  std::array<char, 4> bytes;
  std::uint8_t length;
  std::array<char, 2> key;
  std::uint8_t keyLength;
  constexpr std::string_view Sequence() const { return {bytes.data(), length}; }
  std::string Key() const { return std::string(key.data(), keyLength); }
};
inline constexpr std::size_t kLongestBuiltInKey = 4;

// The sequences nearly every terminal sends (xterm's, rxvt's, the Linux console's, the keypad
// in application mode), sorted by sequence; made at compile time.
std::span<const KeySequence> BuiltInKeys();

// Whether a terminal's key string can be told from typing: more than one byte, or a control
// byte (7-bit or 8-bit) alone; a character alone would take that character from the user.
constexpr bool IsKeyString(std::string_view sequence) {
  if (sequence.size() > 1) return true;
  const auto only = static_cast<unsigned char>(sequence.front());
  return only < 0x20 || (only >= 0x7F && only <= 0x9F);
}

}  // namespace morvel::keys
