#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/TextScreen.h"

namespace morvel {

// The control strings of one terminal, from terminfo.
struct TerminalStrings {
  std::string enterScreen, exitScreen;  // smcup, rmcup: the terminal's own screen for the program
  std::string hideCursor, showCursor;   // civis, cnorm
  std::string clearScreen;              // clear
  std::string resetAttributes;          // sgr0
  std::string bold, blink;              // empty where the terminal lacks them
  std::string keypadOn, keypadOff;      // smkx, rmkx: the key strings terminfo lists need these
  std::function<std::string(int row, int column)> moveCursor;     // cup, 0-based
  std::function<std::string(int colour)> foreground, background;  // setaf, setab
  // ech: blanks that many cells from the cursor in the current colours (with bce), or empty.
  std::function<std::string(int count)> eraseCharacters;
  std::string eraseToEnd;                           // el, with bce; or empty
  std::function<std::string(int count)> moveRight;  // cuf; or empty
  int colours = 8;
  bool placesCursor = true;   // else the terminal gets plain text, as redirected output does
  bool directColour = false;  // 24-bit colour
  bool utf8 = true;
};

// A setting the program changes in the terminal while it has it, and how it is put back.
struct TerminalMode {
  std::string take, giveBack;
};

// Presents the text screen in a terminal. It keeps the last frame it sent and turns the cells
// that changed since into one string of bytes, in runs, placed absolutely.
class ScreenPresenter : public ScreenClient {
 public:
  ScreenPresenter(const TextScreen& screen, TerminalStrings strings);

  // The screen's bottom row stays in view: a terminal of fewer rows shows the rows above it
  // that fit.
  void Resize(int rows, int columns);
  // Everything the terminal needs to show the model as it is now; "" when nothing changed.
  // The buffer is the presenter's, kept from frame to frame; valid until the next call.
  const std::string& TakeFrame();
  // Brings the terminal back to how the user had it, until Resume.
  std::string GiveBack();
  void Resume();
  // What GiveBack sends, for signal handlers that cannot build strings.
  std::string RestoreString() const;
  // The settings the first frame changes, in that order; giving back undoes them in reverse.
  std::vector<TerminalMode> Modes() const;
  bool Presenting() const { return presenting_; }
  // The terminal has an alternate screen for the program, which giving back leaves.
  bool OwnScreen() const { return !strings_.exitScreen.empty(); }
  // Whether the line's output processing sends LF as CR LF, which makes LF a short move to the
  // next row; until told, it is taken not to.
  void SetNewlineReturns(bool returns);
  // Moves the terminal's cursor to the screen's, where text written outside the screen lands.
  std::string CursorPlacement() const;

  void CellsChanged(int row, int firstColumn, int lastColumn) override;
  void ViewportScrolled() override;
  void CursorChanged() override {}
  void DisplayModeSet() override;
  void DisplayRestored() override;

 private:
  void Precompute();
  void DrawRow(std::string& out, int row);
  void DrawRun(std::string& out, int terminalRow, const Cell* cells, int first, int last);
  void SetAttribute(std::string& out, std::uint8_t attribute);
  void AppendMove(std::string& out, int row, int column);  // 0-based
  void AppendErase(std::string& out, int count) const;
  bool BottomRowFirst() const;

  const TextScreen& screen_;
  TerminalStrings strings_;
  int rows_ = 25;
  int columns_ = 80;
  bool presenting_ = false;  // the program has the terminal's screen
  bool givenBack_ = false;
  bool enterPending_ = false;
  bool fullRedraw_ = false;
  bool cursorShown_ = false;
  int attribute_ = -1;  // what the terminal draws with; -1: its defaults
  std::string frame_;

  // Worked out once for the terminal at hand: the bytes of each code's glyph, the sequences of
  // each colour, and whether the cursor moves and erases are the ANSI ones, which are then
  // written here without a terminfo call.
  std::array<std::array<char, 4>, 256> glyphs_{};
  static constexpr std::uint8_t kGlyphBytes = 0x07, kPlaceAfter = 0x80;
  std::array<std::uint8_t, 256> glyphSizes_{};  // the bytes, and whether to place what follows
  std::array<std::string, 16> foregrounds_;
  std::array<std::string, 8> backgrounds_;
  std::array<std::string, 4> resets_;  // by blink * 2 + bold
  bool ansiMoves_ = false;
  bool ansiErase_ = false;
  bool ansiMoveRight_ = false;
  bool relativeMoves_ = false;  // LF and cuf: the ANSI cuf, and LF sent as CR LF
  bool eraseToEnd_ = false;     // el, where it is the ANSI one and the terminal is 80 wide
  // Where the terminal's cursor is, 0-based, while a frame is drawn; row -1: not known.
  int cursorRow_ = -1, cursorColumn_ = 0;
  std::array<std::array<Cell, TextScreen::kColumns>, TextScreen::kRows> shown_{};
  std::bitset<TextScreen::kRows + 1> known_;  // rows of shown_ that match the terminal
  std::bitset<TextScreen::kRows + 1> dirty_;
};

}  // namespace morvel
