// Draws what the real morvel shows on page 1, as a terminal emulator sees it, into an SVG
// picture of the 80 x 25 cells in the VGA's 9 x 16 character box.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/TerminalHarness.h"

namespace {

constexpr int kWidth = 9;
constexpr int kHeight = 16;

// Makes one cell's character fit for SVG element text. Quotes need no escape because the result
// never goes into an attribute.
std::string Escaped(char32_t c) {
  switch (c) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    // XML cannot hold U+0000, and a blank keeps the cell's place in its run.
    case 0: return " ";
    default: break;
  }
  std::string out;
  morvel::cp437::AppendUtf8(out, c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screenshot MORVEL OUTPUT.svg\n");
    return 2;
  }
  morvel::test::TerminalHarness t;
  t.Start(argv[1]);
  // Nothing is written until page 1 is up, so a failed wait leaves no output file behind.
  if (!t.WaitForText(25, "PAGE  1")) return 1;
  t.Settle(std::chrono::milliseconds(200));

  std::ofstream svg(argv[2]);
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << 80 * kWidth << "\" height=\""
      << 25 * kHeight << "\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"14\">\n";
  for (int row = 1; row <= 25; ++row) {
    const std::u32string cells = t.Cells(row);
    int column = 1;
    while (column <= 80) {  // one background rectangle and one text per run of equal colours
      const std::string colours = t.Colours(row, column);
      int end = column;
      while (end < 80 && t.Colours(row, end + 1) == colours) ++end;
      // The colours come as six hex digits of foreground, one separator, then six of background.
      const std::string fg = colours.substr(0, 6), bg = colours.substr(7, 6);
      // Columns and rows count from 1, pixels from 0: columns 11 to 20 of row 3 give x 90, y 32
      // and width 90.
      const int x = (column - 1) * kWidth, y = (row - 1) * kHeight,
                width = (end - column + 1) * kWidth;
      svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << width << "\" height=\""
          << kHeight << "\" fill=\"#" << bg << "\"/>\n";
      std::string text;
      bool blank = true;
      for (int c = column; c <= end; ++c) {
        text += Escaped(cells[static_cast<std::size_t>(c - 1)]);
        blank = blank && (cells[static_cast<std::size_t>(c - 1)] == U' ' ||
                          cells[static_cast<std::size_t>(c - 1)] == 0);
      }
      if (!blank) {
        // The baseline lies 12 pixels down the 16 pixel cell. textLength stretches or squeezes the
        // run to its cells' width, so columns line up whatever the font's own advance is.
        svg << "<text x=\"" << x << "\" y=\"" << y + 12 << "\" fill=\"#" << fg
            << "\" xml:space=\"preserve\" textLength=\"" << width
            << "\" lengthAdjust=\"spacingAndGlyphs\">" << text << "</text>\n";
      }
      column = end + 1;
    }
  }
  svg << "</svg>\n";
  // Esc is sent before Wait, which waits for the program to end.
  t.Send("\x1b");
  t.Wait();
  return 0;
}
