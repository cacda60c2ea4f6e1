/*
 * Checks where the text screen puts characters, cursor and attribute when text is written, lines
 * end, the viewport scrolls or arguments are refused. Each test gets its own screen, already in
 * mode 0, coloured and cleared, and reads rows, attributes and cursor back directly or as a dump.
 * Rows and columns count from 1; rows 1 to 24 scroll and row 25 stays put. A full row leaves the
 * cursor past the right edge, and several tests turn on what the next call does from there.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"
#include "tests/RaisedError.h"
#include "tests/ScreenDump.h"

namespace morvel {
namespace {

using test::Dump;
using test::ErrorOf;

// Colours 15 on 1 give attribute 0x1F, so cells still in the fixture's colours dump as 1F. A dump
// line is the row, its text, then runs of attribute and count: 1Fx80 is one attribute over all 80
// cells.
class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.SetScreenMode(0);
    screen.SetColours(15, 1);
    screen.ClearScreen();
  }
  TextScreen screen;
};

TEST_F(TextScreenTest, FittingMovesATextThatDoesNotFitToTheNextLine) {
  // One character longer than the 60 columns left from column 21, yet short enough for the 71 left
  // from column 10, so the same text shows both outcomes.
  const std::string text(61, 'x');
  screen.SetCursor(3, 10, std::nullopt);
  screen.WriteText(text);  // 71 columns left from column 10
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 71);
  screen.SetCursor(5, 21, std::nullopt);
  screen.WriteText(text);  // 60 left: ends the line first
  EXPECT_EQ(test::RowText(screen, 5), "");
  EXPECT_EQ(test::RowText(screen, 6), text);
  EXPECT_EQ(screen.CursorColumn(), 62);
  // An empty text never ends the line, even past the right edge.
  screen.SetCursor(7, 80, std::nullopt);
  // Fills column 80, which leaves the cursor past the right edge with no room at all for the write
  // that follows.
  screen.WriteText("y");
  screen.WriteText("");
  EXPECT_EQ(screen.CursorRow(), 7);
  EXPECT_EQ(screen.CursorColumn(), TextScreen::kPastRightEdge);
}

TEST_F(TextScreenTest, EightyCharactersOnRow25LeaveTheCursorPastTheRightEdgeWithoutScrolling) {
  screen.SetCursor(1, 1, std::nullopt);
  screen.WriteText("top");
  screen.SetCursor(25, 1, 0);
  screen.SetColours(4, 7);
  screen.WriteText(std::string(80, '='));
  // Each Dump ends with its own cursor line, so that line appears twice. Row 1 still holding "top"
  // shows that nothing scrolled.
  EXPECT_EQ(Dump(screen, 1, 1) + Dump(screen, 25, 25),
            "01|top|1Fx80\ncursor 25,81 hidden\n"
            "25|" +
                std::string(80, '=') + "|74x80\ncursor 25,81 hidden\n");
  screen.SetCursor(25, 1, std::nullopt);  // a following placement is accepted
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(TextScreenTest, ACharacterPastTheRightEdgeWrapsFirst) {
  screen.SetCursor(2, 1, std::nullopt);
  // 100 characters fit on no row, so moving to a new line first would gain nothing: the text
  // starts where it is and breaks after the 80th.
  screen.WriteText(std::string(80, 'a') + std::string(20, 'b'));  // from column 1: no fitting
  EXPECT_EQ(test::RowText(screen, 2), std::string(80, 'a'));
  EXPECT_EQ(test::RowText(screen, 3), std::string(20, 'b'));
  EXPECT_EQ(screen.CursorColumn(), 21);
}

TEST_F(TextScreenTest, LineEndMovesDownOnRows1To23ScrollsOn24AndLeavesRow25) {
  screen.SetCursor(1, 1, std::nullopt);
  screen.WriteText("first");
  screen.SetCursor(23, 1, std::nullopt);
  screen.WriteLine("row 23");
  EXPECT_EQ(screen.CursorRow(), 24);  // rows 1 to 23: down one row
  screen.WriteLine("row 24");
  EXPECT_EQ(screen.CursorRow(), 24);  // row 24: the viewport scrolls
  EXPECT_EQ(test::RowText(screen, 22), "row 23");
  EXPECT_EQ(test::RowText(screen, 23), "row 24");
  EXPECT_EQ(test::RowText(screen, 1), "");  // "first" scrolled away
  screen.SetCursor(25, 1, std::nullopt);
  screen.SetColours(0, 7);
  screen.WriteLine("legend");  // row 25: to row 24, and the viewport scrolls
  // The second scroll has moved "row 23" and "row 24" up to rows 21 and 22. The blank row that
  // comes in at 24 takes the current attribute, 70, while row 23 keeps 1F from before. Row 25 has
  // 70 only under the six characters written.
  EXPECT_EQ(Dump(screen, 21, 25),
            "21|row 23|1Fx80\n"
            "22|row 24|1Fx80\n"
            "23||1Fx80\n"
            "24||70x80\n"
            "25|legend|70x6 1Fx74\n"
            "cursor 24,1 hidden\n");
}

TEST_F(TextScreenTest, ALineEndPastTheRightEdgeIsOneLineEnd) {
  screen.SetCursor(3, 1, std::nullopt);
  screen.WriteText(std::string(80, 'x'));
  // The wrap still pending after column 80 and the line end must not both count, or the cursor
  // would be on row 5.
  screen.WriteLine("");
  EXPECT_EQ(screen.CursorRow(), 4);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(TextScreenTest, ScrollingNeverTouchesRow25) {
  screen.SetCursor(25, 1, std::nullopt);
  screen.WriteText("keep");
  screen.SetCursor(24, 1, std::nullopt);
  // Every line end on row 24 scrolls once, so the last number, 29, ends on row 23 above a fresh
  // blank row.
  for (int i = 0; i < 30; ++i) screen.WriteLine(std::to_string(i));
  EXPECT_EQ(test::RowText(screen, 25), "keep");
  EXPECT_EQ(test::RowText(screen, 23), "29");
  EXPECT_EQ(test::RowText(screen, 24), "");
}

TEST_F(TextScreenTest, ClearScreenBlanksEveryRowInTheCurrentAttribute) {
  // Turns the cursor on, away from the hidden state the other dumps show, so that a clear which
  // reset it would be noticed.
  screen.SetCursor(25, 5, 1);
  screen.WriteText("x");
  screen.SetColours(0, 7);
  screen.ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(test::RowText(screen, row), "");
    EXPECT_EQ(test::RowAttributes(screen, row), "70x80");
  }
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_TRUE(screen.CursorVisible());  // visibility is not changed
}

TEST_F(TextScreenTest, RefusedArgumentsRaiseIllegalFunctionCallAndChangeNothing) {
  // A position, visibility and attribute that no refused call below asks for. All cases share this
  // screen, so a call that stored one good argument before refusing another, such as row 1 with
  // visibility 2, would fail its own checks.
  screen.SetCursor(25, 9, 0);
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"row 0", [&] { screen.SetCursor(0, 1, std::nullopt); }},
      {"row 26", [&] { screen.SetCursor(26, 1, std::nullopt); }},
      {"column 0", [&] { screen.SetCursor(1, 0, std::nullopt); }},
      {"column 81", [&] { screen.SetCursor(1, 81, std::nullopt); }},
      {"visibility 2", [&] { screen.SetCursor(1, 1, 2); }},
      {"row 256", [&] { screen.SetCursor(256, std::nullopt, std::nullopt); }},
      {"negative visibility", [&] { screen.SetCursor(std::nullopt, std::nullopt, -1); }},
      {"foreground 32", [&] { screen.SetColours(32, 1); }},
      {"background 16", [&] { screen.SetColours(1, 16); }},
      {"no colour", [&] { screen.SetColours(std::nullopt, std::nullopt); }},
      {"mode 1", [&] { screen.SetScreenMode(1); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.call), 5) << c.what;
    EXPECT_EQ(screen.CursorRow(), 25) << c.what;
    EXPECT_EQ(screen.CursorColumn(), 9) << c.what;
    EXPECT_FALSE(screen.CursorVisible()) << c.what;
    EXPECT_EQ(screen.Attribute(), 0x1F) << c.what;
  }
}

TEST_F(TextScreenTest, AnOmittedRowOrColumnKeepsTheCursorsOwn) {
  screen.SetCursor(25, 1, std::nullopt);
  screen.WriteText(std::string(80, '-'));
  screen.SetCursor(std::nullopt, std::nullopt, 0);  // past the right edge stays
  EXPECT_EQ(screen.CursorColumn(), TextScreen::kPastRightEdge);
  screen.SetCursor(std::nullopt, 10, std::nullopt);  // row 25 stays
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 10);
}

// The foreground's low four bits stay as they are, its 16 becomes bit 0x80, and the background
// keeps only its low three bits, shifted up by four. For 20 on 9 that is 0x04 + 0x80 + 0x10 =
// 0x94.
TEST_F(TextScreenTest, ColoursMakeTheAttribute) {
  const struct {
    int foreground, background, attribute;
  } cases[] = {{15, 1, 0x1F}, {4, 7, 0x74}, {0, 7, 0x70}, {16 + 4, 9, 0x94}, {31, 15, 0xFF}};
  for (const auto& c : cases) {
    screen.SetColours(c.foreground, c.background);
    EXPECT_EQ(screen.Attribute(), c.attribute) << c.foreground << "," << c.background;
  }
  // The 31 kept from the last case gives 0x8F, and background 1 adds 0x10.
  screen.SetColours(std::nullopt, 1);  // the foreground keeps its value
  EXPECT_EQ(screen.Attribute(), 0x9F);
}

}  // namespace
}  // namespace morvel
