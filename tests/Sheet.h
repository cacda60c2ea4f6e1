#pragma once

#include <string>
#include <string_view>

#include "tests/GoldenSheet.h"

namespace morvel::test {

inline constexpr int kSheetLines = 71;

// The text of sheet line `line` (1 to 71), from the golden copy, not from the viewer's own.
inline std::string LineText(int line) {
  std::string_view rest = kGoldenSheet.substr(1);  // behind the opening line end
  for (int n = 1; n < line; ++n) rest.remove_prefix(rest.find('\n') + 1);
  return std::string(rest.substr(0, rest.find('\n')));
}

// Document line `line` as a page shows it, from column 10; "" for lines the sheet lacks.
inline std::string ShownLine(int line) {
  if (line < 1 || line > kSheetLines) return "";
  const std::string text = LineText(line);
  return text.empty() ? "" : std::string(9, ' ') + text;
}

// The legend behind the page number ("PAGE  1", 7 cells), with the arrows drawn as `up` and
// `down`: the PC's own bytes 0x18 and 0x19, their UTF-8 glyphs, or ASCII look-alikes.
inline std::string LegendAfterPage(std::string_view up = "\x18", std::string_view down = "\x19") {
  return "  ESC = QUIT  P = PRINT  PAGEUP " + std::string(up) + " PAGEDOWN " + std::string(down) +
         "   SPCBAR = " + std::string(down) + "   HOME = Page 1";
}
inline constexpr std::string_view kUtf8Up = "\u2191", kUtf8Down = "\u2193";

// What a complete print sends: lines 1 to 59, each behind ten blanks, with CR LF.
inline std::string PrintedSheet() {
  std::string bytes;
  for (int line = 1; line <= 59; ++line) bytes += std::string(10, ' ') + LineText(line) + "\r\n";
  return bytes;
}

}  // namespace morvel::test
