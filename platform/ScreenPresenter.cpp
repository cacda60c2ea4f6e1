#include "platform/ScreenPresenter.h"

#include <algorithm>
#include <cstdio>

#include "platform/Cp437.h"

namespace morvel {
namespace {

// The VGA palette, in the PC's colour order.
constexpr std::array<std::uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The PC counts blue as 1 and red as 4; ANSI the other way round.
constexpr int Ansi(int pc) {
  constexpr std::array<int, 8> order = {0, 4, 2, 6, 1, 5, 3, 7};
  return order[static_cast<std::size_t>(pc & 7)] + (pc & 8);
}

constexpr bool IsAscii(std::uint8_t code) { return code >= 0x20 && code < 0x7F; }

// A cursor move costs about this many bytes: shorter gaps are sent through.
constexpr int kLongestGap = 7;

void AppendRgb(std::string& out, int layer, int colour) {
  const std::uint32_t rgb = kVga[static_cast<std::size_t>(colour)];
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[%d;2;%u;%u;%um", layer, (rgb >> 16) & 0xFFu,
                (rgb >> 8) & 0xFFu, rgb & 0xFFu);
  out += text;
}

}  // namespace

ScreenPresenter::ScreenPresenter(const TextScreen& screen, TerminalStrings strings)
    : screen_(screen), strings_(std::move(strings)) {}

void ScreenPresenter::Resize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  fullRedraw_ = true;
}

void ScreenPresenter::CellsChanged(int row, int, int) { dirty_.set(static_cast<std::size_t>(row)); }

void ScreenPresenter::ViewportScrolled() {
  for (int row = TextScreen::kViewTop; row <= TextScreen::kViewBottom; ++row) {
    dirty_.set(static_cast<std::size_t>(row));
  }
}

void ScreenPresenter::DisplayModeSet() {
  presenting_ = true;
  enterPending_ = true;
}

void ScreenPresenter::DisplayRestored() {
  // Nothing more is drawn: the end sequence takes GiveBack next.
}

std::string ScreenPresenter::TakeFrame() {
  if (!presenting_) return {};
  std::string out;
  if (enterPending_) {
    for (const TerminalMode& mode : Modes()) out += mode.take;
    cursorShown_ = false;
    enterPending_ = false;
    fullRedraw_ = true;
  }
  if (fullRedraw_) {
    out += strings_.resetAttributes;
    out += strings_.clearScreen;
    attribute_ = -1;
    known_.reset();
    dirty_.set();
    fullRedraw_ = false;
  }
  if (dirty_.any()) {
    for (int row = 1; row <= TextScreen::kRows; ++row) {
      if (dirty_.test(static_cast<std::size_t>(row))) DrawRow(out, row);
    }
    dirty_.reset();
  }
  const bool visible = screen_.CursorVisible();
  if (visible) out += CursorPlacement();
  if (visible != cursorShown_) {
    out += visible ? strings_.showCursor : strings_.hideCursor;
    cursorShown_ = visible;
  }
  return out;
}

std::vector<TerminalMode> ScreenPresenter::Modes() const {
  return {
      {strings_.enterScreen, strings_.exitScreen},
      {strings_.keypadOn, strings_.keypadOff},
      // xterm: Alt sends Esc first, so Alt+key is told apart; the user's own setting is kept.
      {"\x1b[?1036s\x1b[?1036h", "\x1b[?1036r"},
      {strings_.hideCursor, strings_.showCursor},
  };
}

std::string ScreenPresenter::RestoreString() const {
  // The shell goes on below the page, on a line of its own, whether or not the terminal has
  // a screen of its own for the program.
  std::string out = strings_.resetAttributes;
  out += strings_.moveCursor(std::min(rows_, TextScreen::kRows) - 1, 0);
  out += "\r\n";
  const auto modes = Modes();
  for (auto mode = modes.rbegin(); mode != modes.rend(); ++mode) out += mode->giveBack;
  return out;
}

std::string ScreenPresenter::CursorPlacement() const {
  if (!presenting_) return {};
  const int row = screen_.CursorRow() - std::max(0, TextScreen::kRows - rows_);
  const int column = std::min(screen_.CursorColumn(), TextScreen::kColumns);
  if (row < 1 || column > columns_) return {};
  return strings_.moveCursor(row - 1, column - 1);
}

std::string ScreenPresenter::GiveBack() {
  if (!presenting_) return {};
  std::string out = TakeFrame();
  out += RestoreString();
  presenting_ = false;
  givenBack_ = true;
  return out;
}

void ScreenPresenter::Resume() {
  if (!givenBack_) return;
  givenBack_ = false;
  presenting_ = true;
  enterPending_ = true;
}

void ScreenPresenter::DrawRow(std::string& out, int row) {
  const int terminalRow = row - std::max(0, TextScreen::kRows - rows_);
  if (terminalRow < 1) return;
  const int width = std::min(columns_, TextScreen::kColumns);
  auto& shown = shown_[static_cast<std::size_t>(row - 1)];
  const bool known = known_.test(static_cast<std::size_t>(row));
  auto changed = [&](int column) {
    return !known || !(screen_.At(row, column) == shown[static_cast<std::size_t>(column - 1)]);
  };
  int column = 1;
  while (column <= width) {
    if (!changed(column)) {
      ++column;
      continue;
    }
    int last = column;
    for (int next = column + 1; next <= width && next - last <= kLongestGap + 1; ++next) {
      if (changed(next)) last = next;
    }
    // A blank tail goes out as one erase, where the terminal erases in the current colours.
    int tail = last + 1;
    if (strings_.eraseCharacters) {
      const Cell& end = screen_.At(row, last);
      while (tail > column && end.character == ' ' && screen_.At(row, tail - 1) == end) --tail;
      if (last - tail + 1 < kLongestGap) tail = last + 1;
    }
    out += strings_.moveCursor(terminalRow - 1, column - 1);
    for (int c = column; c < tail; ++c) {
      const Cell& cell = screen_.At(row, c);
      SetAttribute(out, cell.attribute);
      AppendGlyph(out, cell.character);
      shown[static_cast<std::size_t>(c - 1)] = cell;
      // A terminal may draw a glyph outside ASCII one or two cells wide: place what follows.
      if (c + 1 <= last && strings_.utf8 && !IsAscii(cell.character)) {
        out += strings_.moveCursor(terminalRow - 1, c);
      }
    }
    if (tail <= last) {
      SetAttribute(out, screen_.At(row, tail).attribute);
      out += strings_.eraseCharacters(last - tail + 1);
      for (int c = tail; c <= last; ++c)
        shown[static_cast<std::size_t>(c - 1)] = screen_.At(row, c);
    }
    column = last + 1;
  }
  // Columns beyond a narrow terminal are never shown; count them as sent.
  for (int c = width + 1; c <= TextScreen::kColumns; ++c) {
    shown[static_cast<std::size_t>(c - 1)] = screen_.At(row, c);
  }
  known_.set(static_cast<std::size_t>(row));
}

void ScreenPresenter::SetAttribute(std::string& out, std::uint8_t attribute) {
  if (attribute_ == attribute) return;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) && !strings_.blink.empty();
  const bool bold = strings_.colours < 16 && !strings_.directColour && foreground >= 8;
  const int old = attribute_;
  const bool oldBlink = old >= 0 && (old & 0x80) && !strings_.blink.empty();
  const bool oldBold = old >= 0 && strings_.colours < 16 && !strings_.directColour && (old & 0x08);
  // Only a reset turns blink or bold off; otherwise send just the colours that changed.
  const bool reset = old < 0 || oldBlink != blink || oldBold != bold;
  const bool newForeground = reset || (old & 0x0F) != foreground;
  const bool newBackground = reset || ((old >> 4) & 0x07) != background;
  // One setting a sequence: some terminals drop an SGR of more than five parameters.
  if (strings_.directColour) {
    if (reset) out += "\x1b[0m";
    if (blink && reset) out += "\x1b[5m";
    if (newForeground) AppendRgb(out, 38, foreground);
    if (newBackground) AppendRgb(out, 48, background);
  } else {
    if (reset) out += strings_.resetAttributes;
    if (bold && reset) out += strings_.bold;
    if (blink && reset) out += strings_.blink;
    const int shownForeground = strings_.colours >= 16 ? Ansi(foreground) : Ansi(foreground) & 7;
    if (newForeground) out += strings_.foreground(shownForeground);
    if (newBackground) out += strings_.background(Ansi(background));
  }
  attribute_ = attribute;
}

void ScreenPresenter::AppendGlyph(std::string& out, std::uint8_t code) const {
  if (strings_.utf8) {
    AppendUtf8(out, Cp437ToUnicode(code));
  } else {
    out += Cp437ToAscii(code);
  }
}

}  // namespace morvel
