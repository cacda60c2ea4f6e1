/*
 * Finds the PC code of a Unicode character by searching ToUnicode from code 1 up; printable ASCII
 * is its own code.
 */
#include "runtime/Cp437.h"

namespace morvel::cp437 {

std::optional<std::uint8_t> FromUnicode(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<std::uint8_t>(codePoint);
  for (int code = 1; code < 256; ++code) {
    if (ToUnicode(static_cast<std::uint8_t>(code)) == codePoint) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return std::nullopt;
}

}  // namespace morvel::cp437
