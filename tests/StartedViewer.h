#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/Sheet.h"
#include "tests/support/TerminalHarness.h"

// The real program started in a terminal, and what its pages look like there.
namespace morvel::test {

inline const std::string kMorvel = MORVEL_BINARY;

// Starts the viewer below earlier output and waits for its page 1, legend on `legendRow`.
inline void StartAndWait(TerminalHarness& t, std::map<std::string, std::string> environment = {},
                         int legendRow = 25) {
  ASSERT_TRUE(StartViewer(t, kMorvel, std::move(environment), legendRow));
}

inline std::string Legend(int page) {
  return "PAGE  " + std::to_string(page) + LegendAfterPage(kUtf8Up, kUtf8Down);
}

// Every cell of the screen: rows 1 to 23 from `firstLine` (row 1 blank when `blankFirst`),
// row 24 blank, the legend, and the colours of all of them.
inline void ExpectPage(const TerminalHarness& t, int firstLine, int page, bool blankFirst) {
  for (int row = 1; row <= 23; ++row) {
    const std::string text = row == 1 && blankFirst ? "" : ShownLine(firstLine + row - 1);
    EXPECT_EQ(t.Row(row), text) << "row " << row;
  }
  EXPECT_EQ(t.Row(24), "");
  EXPECT_EQ(t.Row(25), Legend(page));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char* colours = row < 25      ? "FFFFFF/0000AA"
                            : column <= 8 ? "000000/AAAAAA"
                                          : "AA0000/AAAAAA";
      ASSERT_EQ(t.Colours(row, column), colours) << "row " << row << " column " << column;
    }
  }
  EXPECT_FALSE(t.CursorVisible());
}

// Waits until the legend shows `page`, lets the frame finish, then checks every cell.
inline void ExpectPageShown(TerminalHarness& t, int firstLine, int page, bool blankFirst) {
  ASSERT_TRUE(t.WaitForText(25, "PAGE  " + std::to_string(page)));
  t.Settle();
  ExpectPage(t, firstLine, page, blankFirst);
}

// From page 2, P prints and shows page 1.
inline void PrintFromPage2(TerminalHarness& t) {
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Send("p");
  ExpectPageShown(t, 1, 1, true);
}

}  // namespace morvel::test
