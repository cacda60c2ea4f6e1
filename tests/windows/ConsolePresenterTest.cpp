#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/console/ConsolePresenter.h"
#include "runtime/TextScreen.h"

namespace morvel {
namespace {

// What the presenter wrote: "row,column:" and the glyphs, then the attributes in hex; and the
// cursor's places.
struct RecordedCells : ConsoleCells {
  void WriteCells(int row, int column, std::span<const ConsoleCell> cells) override {
    std::string write = std::to_string(row) + "," + std::to_string(column) + ":";
    std::u16string glyphs;
    for (const ConsoleCell& cell : cells) {
      glyphs += cell.glyph;
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", cell.attribute);
      attributes += hex;
    }
    writes.push_back(write);
    text.push_back(glyphs);
  }
  void PlaceCursor(int row, int column, bool visible) override {
    cursor.push_back(std::to_string(row) + "," + std::to_string(column) +
                     (visible ? " shown" : " hidden"));
  }
  void Clear() {
    writes.clear();
    text.clear();
    attributes.clear();
    cursor.clear();
  }
  std::vector<std::string> writes;
  std::vector<std::u16string> text;
  std::string attributes;
  std::vector<std::string> cursor;
};

struct Presented {
  Presented() {
    screen.SetClient(&presenter);
    screen.SetScreenMode(0);
    screen.SetColours(15, 1);
    screen.ClearScreen();
  }
  TextScreen screen;
  RecordedCells cells;
  ConsolePresenter presenter{screen, cells};
};

TEST(ConsolePresenterTest, TheFirstFrameWritesEveryRowWhole) {
  Presented p;
  p.screen.WriteText("hi");
  p.screen.SetCursor(std::nullopt, std::nullopt, 1);
  p.presenter.DrawFrame();
  ASSERT_EQ(p.cells.writes.size(), 25u);
  EXPECT_EQ(p.cells.writes[0], "0,0:");
  EXPECT_EQ(p.cells.text[0], u"hi" + std::u16string(78, u' '));
  std::string everyCell;
  for (int cell = 0; cell < 25 * 80; ++cell) everyCell += "1F";
  EXPECT_EQ(p.cells.attributes, everyCell);
  EXPECT_EQ(p.cells.cursor, std::vector<std::string>{"0,2 shown"});
}

// Only the cells from a row's first change to its last are written, nothing where nothing
// changed; the PC's pictures go out as their Unicode characters.
TEST(ConsolePresenterTest, OnlyWhatChangedIsWrittenWithThePcsGlyphs) {
  Presented p;
  p.screen.WriteText("hello world");
  p.presenter.DrawFrame();
  p.cells.Clear();
  p.presenter.DrawFrame();
  EXPECT_TRUE(p.cells.writes.empty());
  p.screen.SetCursor(1, 7, 0);
  p.screen.WriteText("\x18 \x19");
  p.presenter.DrawFrame();
  ASSERT_EQ(p.cells.writes, std::vector<std::string>{"0,6:"});
  EXPECT_EQ(p.cells.text[0], u"\u2191 \u2193");
  EXPECT_EQ(p.cells.cursor, std::vector<std::string>{"0,9 hidden"});
}

// The console has no blink: bit 7 would make the background bright. A blinking cell is shown
// steady, in its own colours.
TEST(ConsolePresenterTest, BlinkingCellsAreShownSteadyInTheirColours) {
  Presented p;
  p.presenter.DrawFrame();
  p.cells.Clear();
  p.screen.SetCursor(2, 1, std::nullopt);
  p.screen.SetColours(16 + 14, 4);  // blinking yellow on red: attribute 0xCE
  p.screen.WriteText("!");
  p.presenter.DrawFrame();
  ASSERT_EQ(p.cells.writes, std::vector<std::string>{"1,0:"});
  EXPECT_EQ(p.cells.attributes, "4E");
}

TEST(ConsolePresenterTest, ARedrawWritesEverythingAgain) {
  Presented p;
  p.presenter.DrawFrame();
  p.cells.Clear();
  p.presenter.Redraw();
  p.presenter.DrawFrame();
  EXPECT_EQ(p.cells.writes.size(), 25u);
  EXPECT_EQ(p.cells.cursor.size(), 1u);
}

// A buffer of fewer rows than the page (Windows Terminal gives the active buffer its own size)
// shows the page's bottom rows, the legend among them, at the buffer's top; the cursor it has
// no room for is hidden.
TEST(ConsolePresenterTest, AShortBufferShowsThePagesBottomRows) {
  Presented p;
  p.screen.SetCursor(25, 1, std::nullopt);
  p.screen.WriteText("legend");
  p.screen.SetCursor(1, 1, 1);
  p.presenter.Resize({20, 80});
  p.presenter.DrawFrame();
  ASSERT_EQ(p.cells.writes.size(), 20u);
  EXPECT_EQ(p.cells.writes.front(), "0,0:");  // the screen's row 6
  EXPECT_EQ(p.cells.writes.back(), "19,0:");  // its row 25
  EXPECT_EQ(p.cells.text.back(), u"legend" + std::u16string(74, u' '));
  EXPECT_EQ(p.cells.cursor, std::vector<std::string>{"0,0 hidden"});
  p.cells.Clear();
  p.screen.SetCursor(25, 1, std::nullopt);
  p.screen.WriteText("L");
  p.presenter.DrawFrame();
  EXPECT_EQ(p.cells.writes, std::vector<std::string>{"19,0:"});
}

// A buffer larger than the page: the page at its top left, every other cell blank, written
// once a size.
TEST(ConsolePresenterTest, CellsOutsideThePageAreBlank) {
  Presented p;
  p.presenter.Resize({30, 100});
  p.presenter.DrawFrame();
  std::vector<std::string> outside;
  for (std::size_t i = 0; i < p.cells.writes.size(); ++i) {
    if (p.cells.text[i].size() != 80) outside.push_back(p.cells.writes[i]);
  }
  // Columns 81-100 of the page's rows, then rows 26-30 whole.
  ASSERT_EQ(outside.size(), 30u);
  EXPECT_EQ(outside[0], "0,80:");
  EXPECT_EQ(outside[24], "24,80:");
  EXPECT_EQ(outside[25], "25,0:");
  EXPECT_EQ(outside[29], "29,0:");
  EXPECT_EQ(p.cells.writes.size(), 55u);  // the page's 25 rows too
  p.cells.Clear();
  p.presenter.DrawFrame();
  EXPECT_TRUE(p.cells.writes.empty());
}

// A buffer narrower than the page gets the page's left columns only.
TEST(ConsolePresenterTest, ANarrowBufferGetsThePagesLeftColumns) {
  Presented p;
  p.presenter.Resize({25, 60});
  p.presenter.DrawFrame();
  ASSERT_EQ(p.cells.writes.size(), 25u);
  for (const auto& text : p.cells.text) EXPECT_EQ(text.size(), 60u);
}

}  // namespace
}  // namespace morvel
