#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// The PC character set: every code from 0x01 to 0xFF is a glyph.
namespace cp437 {

// Indexed by the code itself. Code 0 has no glyph of its own and shows as a space.
constexpr std::array<char16_t, 32> kLow = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};

// Indexed by the code less 0x80: code 0x82 is entry 2, U+00E9. The order is the character set's,
// so an entry must never be moved.
constexpr std::array<char16_t, 128> kHigh = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0'};

// The look-alikes stand in the same order as kLow and kHigh. Code 0xCD, the double horizontal line
// U+2550, is entry 77 in both high tables and becomes '='.
constexpr std::string_view kAsciiLow = " @@****o#o#mfdd*><|!PS_|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>###|++++++|+++++"
    "++++-++++++++=+++++++++++++#####aBGpSsmtFTOd8fen=+><()/~o..vn2# ";
// A character lost or added in the strings would shift the look-alikes after it, or let ToAscii
// read past the end.
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

constexpr char32_t ToUnicode(std::uint8_t code) {
  if (code < 0x20) return kLow[code];
  if (code == 0x7F) return U'\u2302';
  if (code < 0x80) return code;
  return kHigh[code - 0x80];
}

constexpr char ToAscii(std::uint8_t code) {
  if (code < 0x20) return kAsciiLow[code];
  if (code == 0x7F) return '^';
  if (code < 0x80) return static_cast<char>(code);
  return kAsciiHigh[code - 0x80];
}

// A code's glyph as the terminal gets it: 1 to 4 bytes.
struct Glyph {
  std::array<char, 4> bytes;
  // How many of the bytes count; the rest are zero and must not be written out.
  std::uint8_t size;
};

// Puts the top bits in the lead byte and six bits in each byte after it: U+2502 takes three bytes,
// E2 94 82.
constexpr Glyph Utf8(char32_t c) {
  if (c < 0x80) return {{static_cast<char>(c)}, 1};
  if (c < 0x800) {
    return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
  }
  if (c < 0x10000) {
    return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F))},
            3};
  }
  return {{static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
           static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))},
          4};
}

// Every code's glyph in UTF-8, and as an ASCII look-alike; made at compile time.
inline constexpr std::array<Glyph, 256> kUtf8Glyphs = [] {
  std::array<Glyph, 256> glyphs{};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int code = 0; code < 256; ++code)
    glyphs[code] = Utf8(ToUnicode(static_cast<std::uint8_t>(code)));
  return glyphs;
}();
inline constexpr std::array<Glyph, 256> kAsciiGlyphs = [] {
  std::array<Glyph, 256> glyphs{};
  for (int code = 0; code < 256; ++code)
    glyphs[code] = {{ToAscii(static_cast<std::uint8_t>(code))}, 1};
  return glyphs;
}();

// The code whose glyph is `codePoint`; none where the PC has no such glyph.
std::optional<std::uint8_t> FromUnicode(char32_t codePoint);

inline void AppendUtf8(std::string& out, char32_t codePoint) {
  const Glyph glyph = Utf8(codePoint);
  out.append(glyph.bytes.data(), glyph.size);
}

// The character UTF-8 text starts with, where it is well formed (no overlong form, surrogate or
// code past U+10FFFF): its code and its length in bytes. A length of 0 where the text does not
// start with one; `incomplete` where it ends inside one.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
  bool incomplete = false;
};
Decoded FromUtf8(std::string_view text);

}  // namespace cp437
}  // namespace morvel
