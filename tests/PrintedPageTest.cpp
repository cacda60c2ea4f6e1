/*
 * Feeds short byte strings to LayOut and compares the pieces it returns with a table of expected
 * ones, each row standing on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/PrintedPage.h"

namespace morvel {
namespace {

// A printer's bytes as a page printer draws them: where each piece of text lands.
TEST(PrintedPageTest, BytesLandWhereALinePrinterWouldPutThem) {
  const struct {
    const char* what;
    // Built from a plain literal, so a zero byte inside would cut the row short.
    std::string bytes;
    int linesPerPage;
    // Page, line and column, counted from 0, then the text: ten leading blanks give column 10, and
    // at two lines a page the third line is {1, 0, 0}.
    std::vector<PlacedText> placed;
  } cases[] = {
      {"a line behind its margin", "          Zarbo  Slot\r\n", 60, {{0, 0, 10, u"Zarbo  Slot"}}},
      {"an empty line feeds the paper", "          \r\n  b\r\n", 60, {{0, 1, 2, u"b"}}},
      {"the PC's characters as their glyphs",
       "\xc9\xcd\xbb \x7f\xfb\r\n",
       60,
       {{0, 0, 0, u"\u2554\u2550\u2557 \u2302\u221a"}}},
      {"a carriage return alone prints over the line",
       "abc\rx\r\n",
       60,
       {{0, 0, 0, u"abc"}, {0, 0, 0, u"x"}}},
      {"a line feed alone keeps the column", "ab\ncd", 60, {{0, 0, 0, u"ab"}, {0, 1, 2, u"cd"}}},
      {"a backspace goes one column back, never before the first",
       "\bab\bc",
       60,
       {{0, 0, 0, u"ab"}, {0, 0, 1, u"c"}}},
      {"lines past the page go on the next",
       "a\r\nb\r\nc\r\n",
       2,
       {{0, 0, 0, u"a"}, {0, 1, 0, u"b"}, {1, 0, 0, u"c"}}},
      {"a form feed starts the next page", "a\r\n\fb", 60, {{0, 0, 0, u"a"}, {1, 0, 0, u"b"}}},
      {"other control bytes move nothing", "a\x1b\x07z", 60, {{0, 0, 0, u"a"}, {0, 0, 1, u"z"}}},
      {"nothing at all", "", 60, {}},
  };
  // Whole vectors are compared, so a missing, extra or reordered piece fails too; the remaining
  // rows still run.
  for (const auto& c : cases) EXPECT_EQ(LayOut(c.bytes, c.linesPerPage), c.placed) << c.what;
}

}  // namespace
}  // namespace morvel
