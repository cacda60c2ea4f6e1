#pragma once

#include <cstdio>
#include <string>

#include "runtime/TextScreen.h"

namespace morvel::test {

// A row as text: glyphs 24 and 25 as ^ and v, other control glyphs as ?; trailing blanks cut.
inline std::string RowText(const TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    const auto c = screen.At(row, column).character;
    text += c == 24 ? '^' : c == 25 ? 'v' : (c < 32 || c > 126) ? '?' : static_cast<char>(c);
  }
  return text.erase(text.find_last_not_of(' ') + 1);
}

// A row's attributes as runs: "1Fx80", or "70x8 74x72".
inline std::string RowAttributes(const TextScreen& screen, int row) {
  std::string runs;
  int column = 1;
  while (column <= TextScreen::kColumns) {
    const auto attribute = screen.At(row, column).attribute;
    int end = column;
    while (end < TextScreen::kColumns && screen.At(row, end + 1).attribute == attribute) ++end;
    char run[16];
    std::snprintf(run, sizeof run, "%s%02Xx%d", runs.empty() ? "" : " ", attribute,
                  end - column + 1);
    runs += run;
    column = end + 1;
  }
  return runs;
}

// Rows `first` to `last`, one line each: "NN|text|attributes", then the cursor.
inline std::string Dump(const TextScreen& screen, int first = 1, int last = TextScreen::kRows) {
  std::string dump;
  for (int row = first; row <= last; ++row) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d|", row);
    dump += number + RowText(screen, row) + "|" + RowAttributes(screen, row) + "\n";
  }
  dump += "cursor " + std::to_string(screen.CursorRow()) + "," +
          std::to_string(screen.CursorColumn()) + (screen.CursorVisible() ? " shown" : " hidden") +
          "\n";
  return dump;
}

}  // namespace morvel::test
