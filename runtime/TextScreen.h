#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace morvel {

struct Cell {
  std::uint8_t character = ' ';   // code page 437
  std::uint8_t attribute = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink
  // Both bytes in one comparison: a presenter compares every cell of a frame.
  bool operator==(const Cell& other) const {
    return std::bit_cast<std::uint16_t>(*this) == std::bit_cast<std::uint16_t>(other);
  }
};

// Notified of every change to the display, so that a presenter redraws only what changed.
class ScreenClient {
 public:
  virtual ~ScreenClient() = default;
  virtual void CellsChanged(int row, int firstColumn, int lastColumn) = 0;
  virtual void ViewportScrolled() = 0;  // rows 2-24 moved up one row, row 24 blanked
  virtual void DisplayModeSet() = 0;    // the display was switched into the text mode
  // A presenter that shows the cursor as each frame finds it needs neither.
  virtual void CursorChanged() {}
  virtual void DisplayRestored() {}  // the program ends: give the display back
};

// Where text goes when standard output is not the console.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Rounds a single-precision coordinate to the nearest integer, ties to even; values far
// outside any screen range become -1, which every range check refuses.
int RoundCoordinate(float value);

// Sign place, digits, a trailing blank: 1 gives " 1 ", -2.5 gives "-2.5 ".
std::string NumberText(float value);

class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kViewTop = 1;
  static constexpr int kViewBottom = 24;
  static constexpr int kPastRightEdge = kColumns + 1;
  // A display of `rows` rows shows the screen's bottom rows, the legend always among them: the
  // display's row (from 1) that screen row `row` is on; 0 or less where it is not shown.
  static constexpr int ShownRow(int row, int rows) { return row - std::max(0, kRows - rows); }
  // The colour numbers the program uses, of the PC's sixteen.
  static constexpr int kBlack = 0, kBlue = 1, kRed = 4, kLightGrey = 7, kBrightWhite = 15;

  using Where = std::source_location;

  void SetClient(ScreenClient* client) { client_ = client; }
  // Text operations then write to `sink` and leave the display's cells alone.
  void RedirectOutput(ByteSink* sink) { redirected_ = sink; }

  void SetScreenMode(int mode, Where where = Where::current());
  void SetColours(std::optional<int> foreground, std::optional<int> background,
                  Where where = Where::current());
  void ClearScreen();
  void SetCursor(std::optional<int> row, std::optional<int> column, std::optional<int> visible,
                 Where where = Where::current());
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);
  void WriteNumber(float value);
  void RestoreScreen();

  // A row's cells lie side by side, column 1 first.
  const Cell& At(int row, int column) const {
    return cells_[rowAt_[static_cast<std::size_t>(row - 1)]][static_cast<std::size_t>(column - 1)];
  }
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  bool CursorVisible() const { return cursorVisible_; }
  std::uint8_t Attribute() const { return attribute_; }

 private:
  void Put(std::string_view text);
  void PutRedirected(std::string_view text, bool lineEnd);
  void LineEnd();
  void Scroll();
  // Places text[from, limit) up to its first control code on the cursor's row; returns where
  // it stopped.
  std::size_t PlaceRun(std::string_view text, std::size_t from, std::size_t limit);
  void Changed(int row, int first, int last);
  void CursorMoved();

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  // Where each screen row's cells are in cells_: scrolling renumbers the rows, no cell moves.
  std::array<std::uint8_t, kRows> rowAt_ = [] {
    std::array<std::uint8_t, kRows> rows{};
    for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = static_cast<std::uint8_t>(row);
    return rows;
  }();
  ScreenClient* client_ = nullptr;
  ByteSink* redirected_ = nullptr;
  int redirectedColumn_ = 1;  // the column count of standard output
  int cursorRow_ = 1;
  int cursorColumn_ = 1;  // 81: past the right edge; the next character wraps first
  bool cursorVisible_ = false;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 0x07;
  bool modeSet_ = false;  // the display is in the text mode because this program set it
};

}  // namespace morvel
