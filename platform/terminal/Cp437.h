#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvel {

// The PC character set: every code from 0x01 to 0xFF is a glyph.
char32_t Cp437ToUnicode(std::uint8_t code);
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);
char Cp437ToAscii(std::uint8_t code);  // a look-alike, for terminals without UTF-8
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace morvel
