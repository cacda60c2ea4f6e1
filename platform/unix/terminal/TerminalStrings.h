#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace morvel {

// The control strings of one terminal, as terminfo gives them, without padding. Those that take
// parameters are terminfo's own texts, for FormatCapability.
struct TerminalStrings {
  std::string enterScreen, exitScreen;  // smcup, rmcup: the terminal's own screen for the program
  std::string hideCursor, showCursor;   // civis, cnorm
  std::string clearScreen;              // clear
  std::string resetAttributes;          // sgr0
  std::string bold, blink;              // empty where the terminal lacks them
  std::string reverse;                  // rev, or smso; for a terminal without colours
  std::string keypadOn, keypadOff;      // smkx, rmkx: the key strings terminfo lists need these
  std::string cursorAddress;            // cup: row, column, 0-based
  std::string foreground, background;   // setaf, setab: an ANSI colour number
  // ech: blanks that many cells from the cursor in the current colours (with bce), or empty.
  std::string eraseCharacters;
  std::string eraseToEnd;      // el, with bce; or empty
  std::string cursorRight;     // cuf: that many columns; or empty
  int colours = 8;             // 0: none; then light backgrounds in reverse video
  bool placesCursor = true;    // else the terminal gets plain text, as redirected output does
  bool directColour = false;   // 24-bit colour
  bool rgbParameters = false;  // given as setaf's and setab's number, 0xRRGGBB
  bool xtermModes = false;     // takes xterm's private settings
  // May be asked whether it has the progressive keyboard protocol: it answers, and it is no
  // multiplexer that would pass the question on to another terminal.
  bool asksKeyboardProtocol = false;
  bool utf8 = true;
};

// The ANSI forms the program writes itself: where terminfo's own strings are these, and where
// only COLORTERM vouches for 24-bit colour.
namespace ansi {
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kBlink = "\x1b[5m";
inline constexpr std::string_view kEraseToEnd = "\x1b[K";
inline constexpr std::string_view kCursorAddress = "\x1b[%i%p1%d;%p2%dH";  // cup

// Appends the control sequence ESC [ numbers final, the numbers apart by ';'.
template <std::size_t N>
void AppendSequence(std::string& out, const unsigned (&numbers)[N], char final) {
  char text[2 + N * 11 + 1] = {'\x1b', '['};  // a number's 10 digits at most, and a ';'
  char* end = text + 2;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) *end++ = ';';
    end = std::to_chars(end, end + 10, numbers[i]).ptr;
  }
  *end++ = final;
  out.append(text, static_cast<std::size_t>(end - text));
}
// kCursorAddress to 0-based `row` and `column`.
inline void AppendCursorAddress(std::string& out, int row, int column) {
  AppendSequence(out, {static_cast<unsigned>(row + 1), static_cast<unsigned>(column + 1)}, 'H');
}
}  // namespace ansi

// A setting the program changes in the terminal while it has it, and how it is put back.
struct TerminalMode {
  std::string take, giveBack;
};

// A capability with its parameters filled in, without padding; "" where it cannot be.
std::string FormatCapability(const std::string& capability, int a, int b = 0);

}  // namespace morvel
