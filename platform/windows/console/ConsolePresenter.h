#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <span>

#include "runtime/Cp437.h"
#include "runtime/TextScreen.h"

namespace morvel {

// A cell of the console's screen buffer: the glyph's character and the colours, in the PC's
// own layout (bits 0-3 foreground, 4-6 background).
struct ConsoleCell {
  char16_t glyph = u' ';
  std::uint16_t attribute = 0x07;
  bool operator==(const ConsoleCell&) const = default;
};

// The size of a screen buffer, in cells.
struct BufferSize {
  int rows = TextScreen::kRows, columns = TextScreen::kColumns;
  bool operator==(const BufferSize&) const = default;
};

// The screen buffer the presenter draws in; rows and columns from 0.
class ConsoleCells {
 public:
  virtual ~ConsoleCells() = default;
  virtual void WriteCells(int row, int column, std::span<const ConsoleCell> cells) = 0;
  virtual void PlaceCursor(int row, int column, bool visible) = 0;
};

// The console's cell for a screen cell. The console cannot blink: its bit 7 makes the
// background bright instead, so a blinking cell is shown steady in its own colours.
constexpr ConsoleCell ConsoleCellOf(Cell cell) {
  return {static_cast<char16_t>(cp437::ToUnicode(cell.character)),
          static_cast<std::uint16_t>(cell.attribute & 0x7F)};
}

// Presents the text screen in the console: it keeps the cells it wrote last, and writes of a
// changed row the cells from its first change to its last, in one call. The page stands at the
// buffer's top left; a buffer of fewer than 25 rows shows its bottom rows, the legend among
// them, and one of fewer than 80 columns its left columns. Every cell of the buffer outside
// the page is the viewer's too, and blank.
class ConsolePresenter : public ScreenClient {
 public:
  ConsolePresenter(const TextScreen& screen, ConsoleCells& cells)
      : screen_(screen), cells_(cells) {}

  // Writes what changed since the last frame, once the program has set the display's mode.
  void DrawFrame();
  // The buffer is written whole at the next frame, the cursor's state with it.
  void Redraw();
  // The buffer's size is now `size`; it is written whole at the next frame.
  void Resize(BufferSize size);

  void CellsChanged(int row, int firstColumn, int lastColumn) override;
  void ViewportScrolled() override;
  void DisplayModeSet() override;

 private:
  void DrawRow(int row);
  void BlankOutsideThePage();
  // The buffer's row of the screen's `row` (1-25); below 0 where the buffer has no room for it.
  int BufferRow(int row) const { return TextScreen::ShownRow(row, size_.rows) - 1; }
  int ShownRows() const { return std::min(size_.rows, TextScreen::kRows); }
  int ShownColumns() const { return std::min(size_.columns, TextScreen::kColumns); }

  const TextScreen& screen_;
  ConsoleCells& cells_;
  BufferSize size_;
  bool presenting_ = false;
  bool outsideBlank_ = false;  // the cells outside the page are known to be blank
  bool cursorKnown_ = false;
  int cursorRow_ = 0, cursorColumn_ = 0;
  bool cursorVisible_ = false;
  std::array<std::array<ConsoleCell, TextScreen::kColumns>, TextScreen::kRows> shown_{};
  std::bitset<TextScreen::kRows + 1> known_;  // rows of shown_ that are in the buffer
  std::bitset<TextScreen::kRows + 1> dirty_;
};

}  // namespace morvel
