/*
 * Walks the bytes once, tracking page, line and column, and gathers printable ones into a run that
 * any control byte ends. Lines do not wrap: the column grows as long as characters come.
 */
#include "platform/common/PrintedPage.h"

#include <algorithm>

#include "runtime/Cp437.h"

namespace morvel {

std::vector<PlacedText> LayOut(std::string_view bytes, int linesPerPage) {
  linesPerPage = std::max(linesPerPage, 1);
  std::vector<PlacedText> placed;
  int page = 0, line = 0, column = 0;
  PlacedText run{0, 0, 0, {}};
  // Places the run without its outer blanks: "  AB " begun at column 0 becomes "AB" at column 2.
  // The end is trimmed first, while `first` still counts from the run's start.
  const auto flush = [&] {
    const std::size_t first = run.text.find_first_not_of(u' ');
    if (first != std::u16string::npos) {
      run.text.erase(run.text.find_last_not_of(u' ') + 1);
      run.text.erase(0, first);
      run.column += static_cast<int>(first);
      placed.push_back(std::move(run));
    }
    run = {page, line, column, {}};
  };
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      if (run.text.empty()) run = {page, line, column, {}};
      run.text += static_cast<char16_t>(cp437::ToUnicode(byte));  // every glyph is in the BMP
      ++column;
      continue;
    }
    flush();
    switch (byte) {
      case '\r': column = 0; break;
      case '\b': column = std::max(column - 1, 0); break;
      // The column stays: in "AB\nC", C lands in column 2.
      case '\n':
        if (++line == linesPerPage) {
          line = 0;
          ++page;
        }
        break;
      case '\f':
        line = 0;
        ++page;
        break;
      default: break;
    }
    run = {page, line, column, {}};
  }
  flush();
  return placed;
}

}  // namespace morvel
