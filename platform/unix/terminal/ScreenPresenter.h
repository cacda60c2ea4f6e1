#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unix/terminal/TerminalStrings.h"
#include "runtime/Cp437.h"
#include "runtime/TextScreen.h"

namespace morvel {

// Presents the text screen in a terminal. It keeps the last frame it sent and turns the cells
// that changed since into one string of bytes, in runs, placed absolutely.
class ScreenPresenter : public ScreenClient {
 public:
  ScreenPresenter(const TextScreen& screen, TerminalStrings strings);

  // The screen's bottom row stays in view: a terminal of fewer rows shows the rows above it
  // that fit.
  void Resize(int rows, int columns);
  // Appends to `out` everything the terminal needs to show the model as it is now, once the
  // program has set the display's mode and while the presenter is not hidden; nothing when
  // nothing changed.
  void DrawFrame(std::string& out);
  // The terminal's screen is the user's again: nothing is drawn until Redraw.
  void Hide() { hidden_ = true; }
  // The terminal's screen is cleared and everything drawn again, the cursor's state included.
  void Redraw();
  // The program has set the display's mode: it has the terminal's screen from its first frame.
  bool Presenting() const { return presenting_ && !hidden_; }
  // How many of the screen's rows the terminal shows: its bottom ones.
  int ShownRows() const { return std::min(rows_, TextScreen::kRows); }
  // Whether the line's output processing sends LF as CR LF, which makes LF a short move to the
  // next row; until told, it is taken not to.
  void SetNewlineReturns(bool returns);
  // Moves the terminal's cursor to the screen's, where text written outside the screen lands.
  std::string CursorPlacement() const;

  void CellsChanged(int row, int firstColumn, int lastColumn) override;
  void ViewportScrolled() override;
  void DisplayModeSet() override;

 private:
  void Precompute();
  void DrawRow(std::string& out, int row);
  void DrawRun(std::string& out, int terminalRow, const Cell* cells, int first, int last);
  void SetAttribute(std::string& out, std::uint8_t attribute);
  void AppendMove(std::string& out, int row, int column);  // 0-based
  // The move to a place, as absolute as the terminal's cursor addressing; 0-based.
  void AppendPlace(std::string& out, int row, int column) const;
  void AppendErase(std::string& out, int count) const;
  std::string Move(int row, int column) const;  // 0-based
  // The attribute of the first cell of `row` that the terminal does not show; -1: none.
  int FirstChange(int row) const;
  bool BottomRowFirst() const;

  const TextScreen& screen_;
  TerminalStrings strings_;
  int rows_ = 25;
  int columns_ = 80;
  bool presenting_ = false;  // the program has set the display's mode
  bool hidden_ = false;
  bool fullRedraw_ = false;
  bool cursorShown_ = false;
  int attribute_ = -1;  // what the terminal draws with; -1: its defaults

  // Worked out once for the terminal at hand: the bytes of each code's glyph, the sequences of
  // each colour, and whether the cursor moves, erases and colours are the ANSI ones, which are
  // then written here without a terminfo call.
  const std::array<cp437::Glyph, 256>* glyphs_;
  // Each colour's sequence.
  std::array<std::string, 16> foregrounds_;
  std::array<std::string, 8> backgrounds_;
  // A reset and the attributes that only a reset turns off, by style.
  static constexpr int kBold = 1, kReverse = 2, kBlink = 4;
  int Style(int attribute) const;           // -1 for -1, the terminal's defaults
  std::array<std::uint8_t, 256> styles_{};  // each attribute's
  std::array<std::string, 8> resets_;
  bool ansiMoves_ = false;
  // Where the terminal's cursor addressing is its own: each place's, made before drawing, as
  // terminfo's interpreter may end the process when memory runs out.
  std::vector<std::string> moves_;
  bool ansiErase_ = false;
  bool ansiMoveRight_ = false;
  bool relativeMoves_ = false;  // LF and cuf: the ANSI cuf, and LF sent as CR LF
  bool eraseToEnd_ = false;     // el, where it is the ANSI one and the terminal is 80 wide
  // Where the terminal's cursor is, 0-based, while a frame is drawn; row -1: not known.
  int cursorRow_ = -1, cursorColumn_ = 0;
  std::array<std::array<Cell, TextScreen::kColumns>, TextScreen::kRows> shown_{};
  std::bitset<TextScreen::kRows + 1> known_;  // rows of shown_ that match the terminal
  std::bitset<TextScreen::kRows + 1> dirty_;
  // Per row, how many columns from the left may have been written since a scroll blanked it:
  // the rest of the row is still that blank.
  std::array<std::uint8_t, TextScreen::kRows + 1> writtenTo_;
};

}  // namespace morvel
