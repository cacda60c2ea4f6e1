#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvel {

// Text put on paper: the PC characters (as Unicode) from `column` of `line` on `page`, one a
// column, each counted from 0.
struct PlacedText {
  int page;
  int line;
  int column;
  std::u16string text;
  bool operator==(const PlacedText&) const = default;
};

// A print's bytes laid out as a line printer puts them on paper, for a printer that draws pages
// (`linesPerPage` lines a page, at least 1): a printable byte is its PC character in the next
// column; a carriage return goes back to the first column, a line feed on to the next line (and
// page), a backspace one column back, a form feed to the next page's first line; other control
// bytes move nothing. Each run of characters written one after another on a line is one piece,
// without the blanks at its ends; a line of blanks has none.
std::vector<PlacedText> LayOut(std::string_view bytes, int linesPerPage);

}  // namespace morvel
