/*
 * Maps Unicode back to the PC's codes by searching ToUnicode's glyphs, and decodes the first
 * character of UTF-8 text strictly.
 */
#include "runtime/Cp437.h"

namespace morvel::cp437 {

std::optional<std::uint8_t> FromUnicode(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<std::uint8_t>(codePoint);
  // Starts at 1, as code 0 shares the blank of 0x20; control characters such as U+000D match no
  // glyph and give none.
  for (int code = 1; code < 256; ++code) {
    if (ToUnicode(static_cast<std::uint8_t>(code)) == codePoint) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return std::nullopt;
}

Decoded FromUtf8(std::string_view text) {
  if (text.empty()) return {.incomplete = true};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // 0xC0 and 0xC1 start only overlong forms; past 0xF4, codes past U+10FFFF.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4) return {};
  // Keeps the lead's payload bits: E2 82 A7 starts as 2, then 0x82, then 0x20A7.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {.incomplete = true};
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Indexed by length: E0 80 80 decodes to 0, below 0x800, so it is refused.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

}  // namespace morvel::cp437
