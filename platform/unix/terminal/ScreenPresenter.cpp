#include "platform/unix/terminal/ScreenPresenter.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "runtime/Cp437.h"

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

void AppendRgb(std::string& out, unsigned layer, int colour) {
  const std::uint32_t rgb = kVga[static_cast<std::size_t>(colour)];
  ansi::AppendSequence(out, {layer, 2, rgb >> 16, (rgb >> 8) & 0xFFu, rgb & 0xFFu}, 'm');
}

// terminfo's setaf and setab as most terminals have them: the 8 colours, and the 16 of the
// 256-colour entries.
constexpr std::string_view kEightColours[] = {"\x1b[3%p1%dm", "\x1b[4%p1%dm"};
constexpr std::string_view kSixteenColours[] = {
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
    "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"};

// The sequence that sets ANSI colour `colour` (0-15), from `capability` for `layer` (0:
// foreground, 1: background); written here where the capability is one of the common texts.
std::string Colour(const std::string& capability, int layer, int colour) {
  if (capability == kSixteenColours[layer] || (capability == kEightColours[layer] && colour < 8)) {
    std::string out;
    const int base = colour < 8 ? 30 + 10 * layer : 90 + 10 * layer - 8;
    ansi::AppendSequence(out, {static_cast<unsigned>(base + colour)}, 'm');
    return out;
  }
  return FormatCapability(capability, colour);
}

// The sequence that sets PC colour `colour` for `layer` (0: foreground, 1: background) on the
// terminal `strings` describes. One setting a sequence: some terminals drop an SGR of more than
// five parameters.
std::string ColourSequence(const TerminalStrings& strings, int layer, int colour) {
  const std::string& capability = layer == 0 ? strings.foreground : strings.background;
  if (strings.rgbParameters) {
    return FormatCapability(capability, static_cast<int>(kVga[static_cast<std::size_t>(colour)]));
  }
  std::string out;
  if (strings.directColour) {
    AppendRgb(out, layer == 0 ? 38 : 48, colour);
    return out;
  }
  return Colour(capability, layer, strings.colours >= 16 ? Ansi(colour) : Ansi(colour) & 7);
}

}  // namespace

ScreenPresenter::ScreenPresenter(const TextScreen& screen, TerminalStrings strings)
    : screen_(screen), strings_(std::move(strings)) {
  writtenTo_.fill(TextScreen::kColumns);
  Precompute();
}

void ScreenPresenter::Precompute() {
  glyphs_ = strings_.utf8 ? &cp437::kUtf8Glyphs : &cp437::kAsciiGlyphs;
  for (int colour = 0; colour < 16 && strings_.colours > 0; ++colour) {
    const auto at = static_cast<std::size_t>(colour);
    foregrounds_[at] = ColourSequence(strings_, 0, colour);
    if (colour < 8) backgrounds_[at] = ColourSequence(strings_, 1, colour);
  }
  for (int attribute = 0; attribute < 256; ++attribute) {
    styles_[static_cast<std::size_t>(attribute)] = static_cast<std::uint8_t>(Style(attribute));
  }
  for (int style = 0; style < 8; ++style) {
    std::string& out = resets_[static_cast<std::size_t>(style)];
    // 24-bit colour that only COLORTERM vouches for comes with the ANSI reset and blink.
    const bool ansi = strings_.directColour && !strings_.rgbParameters;
    out = ansi ? std::string(ansi::kReset) : strings_.resetAttributes;
    if (style & kBold) out += strings_.bold;
    if (style & kReverse) out += strings_.reverse;
    if (style & kBlink) out += ansi ? std::string(ansi::kBlink) : strings_.blink;
  }
  // terminfo stays the judge: the ANSI forms are used where its own strings are those, known
  // by their text or else by what they give.
  const auto gives =
      [](const std::string& capability, std::string_view ansiText,
         std::initializer_list<std::pair<std::pair<int, int>, std::string_view>> samples) {
        if (capability.empty()) return false;
        if (capability == ansiText) return true;
        return std::all_of(samples.begin(), samples.end(), [&](const auto& sample) {
          return FormatCapability(capability, sample.first.first, sample.first.second) ==
                 sample.second;
        });
      };
  ansiMoves_ = gives(strings_.cursorAddress, ansi::kCursorAddress,
                     {{{0, 0}, "\x1b[1;1H"}, {{9, 79}, "\x1b[10;80H"}, {{24, 5}, "\x1b[25;6H"}});
  ansiErase_ =
      gives(strings_.eraseCharacters, "\x1b[%p1%dX", {{{7, 0}, "\x1b[7X"}, {{80, 0}, "\x1b[80X"}});
  ansiMoveRight_ =
      gives(strings_.cursorRight, "\x1b[%p1%dC", {{{1, 0}, "\x1b[1C"}, {{42, 0}, "\x1b[42C"}});
  eraseToEnd_ = ansiErase_ && strings_.eraseToEnd == ansi::kEraseToEnd;
  if (!ansiMoves_) {
    moves_.reserve(TextScreen::kRows * TextScreen::kColumns);
    for (int row = 0; row < TextScreen::kRows; ++row) {
      for (int column = 0; column < TextScreen::kColumns; ++column) {
        moves_.push_back(FormatCapability(strings_.cursorAddress, row, column));
      }
    }
  }
}

void ScreenPresenter::SetNewlineReturns(bool returns) {
  relativeMoves_ = ansiMoves_ && ansiMoveRight_ && returns;
}

void ScreenPresenter::AppendMove(std::string& out, int row, int column) {
  const int fromRow = cursorRow_, fromColumn = cursorColumn_;
  if (row == fromRow && column == fromColumn) return;
  cursorRow_ = row;
  cursorColumn_ = column;
  if (!ansiMoves_) return AppendPlace(out, row, column);
  // To the right on the same row, or onto the next one: shorter than the move to a place.
  const auto digits = [](int n) { return n >= 10 ? 2 : 1; };
  const int absolute = 4 + digits(row + 1) + digits(column + 1);
  if (relativeMoves_ && fromRow >= 0) {
    if (row == fromRow && column > fromColumn && 3 + digits(column - fromColumn) < absolute) {
      ansi::AppendSequence(out, {static_cast<unsigned>(column - fromColumn)}, 'C');
      return;
    }
    // LF goes out as CR LF: two bytes, and the cursor is at column 1 of the next row.
    if (row == fromRow + 1 && 2 + (column > 0 ? 3 + digits(column) : 0) < absolute) {
      out += '\n';
      if (column > 0) ansi::AppendSequence(out, {static_cast<unsigned>(column)}, 'C');
      return;
    }
  }
  AppendPlace(out, row, column);
}

void ScreenPresenter::AppendPlace(std::string& out, int row, int column) const {
  if (ansiMoves_) return ansi::AppendCursorAddress(out, row, column);
  const auto at = static_cast<std::size_t>(row * TextScreen::kColumns + column);
  out += row < TextScreen::kRows && column < TextScreen::kColumns
             ? moves_[at]
             : FormatCapability(strings_.cursorAddress, row, column);
}

void ScreenPresenter::AppendErase(std::string& out, int count) const {
  if (!ansiErase_) {
    out += FormatCapability(strings_.eraseCharacters, count);
    return;
  }
  ansi::AppendSequence(out, {static_cast<unsigned>(count)}, 'X');
}

void ScreenPresenter::Resize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  fullRedraw_ = true;
}

void ScreenPresenter::CellsChanged(int row, int, int lastColumn) {
  const auto at = static_cast<std::size_t>(row);
  dirty_.set(at);
  writtenTo_[at] = static_cast<std::uint8_t>(std::max<int>(writtenTo_[at], lastColumn));
}

void ScreenPresenter::ViewportScrolled() {
  static const auto viewport = [] {
    std::bitset<TextScreen::kRows + 1> rows;
    for (int row = TextScreen::kViewTop; row <= TextScreen::kViewBottom; ++row) {
      rows.set(static_cast<std::size_t>(row));
    }
    return rows;
  }();
  dirty_ |= viewport;
  // What was written of each row moves up with it; the new bottom row is blank throughout.
  std::copy(writtenTo_.begin() + TextScreen::kViewTop + 1,
            writtenTo_.begin() + TextScreen::kViewBottom + 1,
            writtenTo_.begin() + TextScreen::kViewTop);
  writtenTo_[TextScreen::kViewBottom] = 0;
}

void ScreenPresenter::DisplayModeSet() {
  presenting_ = true;
  writtenTo_.fill(TextScreen::kColumns);
  Redraw();
}

void ScreenPresenter::Redraw() {
  hidden_ = false;
  fullRedraw_ = true;
  cursorShown_ = false;  // taking the terminal hides its cursor
}

void ScreenPresenter::DrawFrame(std::string& out) {
  if (!Presenting()) return;
  if (fullRedraw_) {
    out += strings_.resetAttributes;
    out += strings_.clearScreen;
    attribute_ = -1;
    known_.reset();
    dirty_.set();
    fullRedraw_ = false;
  }
  if (dirty_.any()) {
    cursorRow_ = -1;  // the frame's first move places the cursor
    constexpr int kBottom = TextScreen::kRows;
    const bool bottomFirst = BottomRowFirst();
    if (bottomFirst) DrawRow(out, kBottom);
    for (int row = 1; row <= kBottom - (bottomFirst ? 1 : 0); ++row) {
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
}

std::string ScreenPresenter::Move(int row, int column) const {
  std::string out;
  AppendPlace(out, row, column);
  return out;
}

std::string ScreenPresenter::CursorPlacement() const {
  if (!Presenting()) return {};
  const int row = TextScreen::ShownRow(screen_.CursorRow(), rows_);
  const int column = std::min(screen_.CursorColumn(), TextScreen::kColumns);
  if (row < 1 || column > columns_) return {};
  return Move(row - 1, column - 1);
}

int ScreenPresenter::FirstChange(int row) const {
  const Cell* now = &screen_.At(row, 1);
  const auto& shown = shown_[static_cast<std::size_t>(row - 1)];
  const bool known = known_.test(static_cast<std::size_t>(row));
  for (int c = 0; c < TextScreen::kColumns; ++c) {
    if (!known || now[c] != shown[static_cast<std::size_t>(c)]) return now[c].attribute;
  }
  return -1;
}

// The bottom row (the legend) stands apart in colour from the rows above it. It goes first
// where its first change is in colours nearer to those the terminal draws with now than the
// other rows' first change, so that a frame changes colours as seldom as it can.
bool ScreenPresenter::BottomRowFirst() const {
  constexpr int kBottom = TextScreen::kRows;
  if (!dirty_.test(kBottom)) return false;
  int rest = -1;
  for (int row = 1; row < kBottom && rest < 0; ++row) {
    if (dirty_.test(static_cast<std::size_t>(row))) rest = FirstChange(row);
  }
  const int bottom = FirstChange(kBottom);
  if (rest < 0 || bottom < 0) return false;
  // What changing colours costs: one for the foreground, one for the background, two for blink.
  const auto switches = [](int from, int to) {
    if (from < 0) return 3;
    return ((from & 0x0F) != (to & 0x0F)) + (((from >> 4) & 7) != ((to >> 4) & 7)) +
           ((from & 0x80) != (to & 0x80)) * 2;  // blink off takes a reset
  };
  return switches(attribute_, bottom) < switches(attribute_, rest);
}

void ScreenPresenter::DrawRow(std::string& out, int row) {
  const int terminalRow = TextScreen::ShownRow(row, rows_);
  if (terminalRow < 1) return;
  const int width = std::min(columns_, TextScreen::kColumns);
  auto& shown = shown_[static_cast<std::size_t>(row - 1)];
  const Cell* now = &screen_.At(row, 1);  // the row's cells, from column 1 (index 0)
  const bool known = known_.test(static_cast<std::size_t>(row));
  // The row's cells up to `start` are on the terminal already.
  int start = 0;
  if (known) {
    start =
        static_cast<int>(std::mismatch(now, now + TextScreen::kColumns, shown.begin()).first - now);
    if (start == TextScreen::kColumns) return;
  }
  known_.set(static_cast<std::size_t>(row));
  // Where the row ends in blanks of one attribute, on a terminal as wide as the screen that
  // erases to the end of a row in the current colours: one erase draws them all (from the
  // first that changed, at the earliest). Past what was written since a scroll blanked the
  // row, every cell is that blank.
  int blankFrom = width;
  const Cell blank = now[TextScreen::kColumns - 1];
  if (eraseToEnd_ && columns_ == TextScreen::kColumns && blank.character == ' ') {
    const Cell* blanks = now + std::clamp<int>(writtenTo_[static_cast<std::size_t>(row)], start,
                                               TextScreen::kColumns - 1);
    while (blanks > now + start && blanks[-1] == blank) --blanks;
    blankFrom = static_cast<int>(blanks - now);
  }
  // The changed cells before the blank end go out in runs, with the unchanged gaps between
  // them that are shorter than a cursor move; a row the terminal does not show goes out whole.
  const Cell* before = shown.data();
  if (!known) {
    if (blankFrom > 0) DrawRun(out, terminalRow - 1, now, 0, blankFrom - 1);
  } else {
    int first = -1, last = -1;  // the run under way: its first and last changed cells
    for (int c = start; c < blankFrom; ++c) {
      if (now[c] != before[c]) {
        if (first < 0) first = c;
        last = c;
      } else if (first >= 0 && c - last > kLongestGap) {
        DrawRun(out, terminalRow - 1, now, first, last);
        first = -1;
      }
    }
    if (first >= 0) DrawRun(out, terminalRow - 1, now, first, last);
  }
  // Then the blank end, where any of it changed: from the cursor, where the last run has left
  // it among the blanks, else from the first that changed.
  int change = std::max(blankFrom, start);
  while (known && change < width && now[change] == before[change]) ++change;
  if (change < width) {
    const bool there = cursorRow_ == terminalRow - 1 && cursorColumn_ >= blankFrom;
    AppendMove(out, terminalRow - 1, there ? cursorColumn_ : change);
    SetAttribute(out, blank.attribute);
    out += strings_.eraseToEnd;
  }
  // Columns beyond a narrow terminal are never shown; they count as sent with the rest.
  std::copy_n(now, TextScreen::kColumns, shown.begin());
}

void ScreenPresenter::DrawRun(std::string& out, int terminalRow, const Cell* cells, int first,
                              int last) {
  // A long blank tail goes out as one erase, where the terminal erases in the current colours.
  int tail = last + 1;
  if (!strings_.eraseCharacters.empty() && cells[last].character == ' ') {
    while (tail > first && cells[tail - 1] == cells[last]) --tail;
    if (last - tail + 1 < kLongestGap) tail = last + 1;
  }
  AppendMove(out, terminalRow, first);
  std::array<char, TextScreen::kColumns * 4> glyphs;  // a glyph is 4 bytes at most
  const Cell* const stop = cells + tail;
  for (const Cell* cell = cells + first; cell < stop;) {
    // The cells of one attribute go out as one piece.
    const std::uint8_t attribute = cell->attribute;
    SetAttribute(out, attribute);
    char* end = glyphs.data();
    for (; cell < stop && cell->attribute == attribute; ++cell) {
      if (IsAscii(cell->character)) {  // the glyph is the byte itself, whatever the terminal
        *end++ = static_cast<char>(cell->character);
        continue;
      }
      const cp437::Glyph& glyph = (*glyphs_)[cell->character];
      end = std::copy_n(glyph.bytes.data(), glyph.size, end);
      // A terminal may draw a glyph outside ASCII one or two cells wide: place what follows.
      if (const int c = static_cast<int>(cell - cells); strings_.utf8 && c < last) {
        out.append(glyphs.data(), static_cast<std::size_t>(end - glyphs.data()));
        end = glyphs.data();
        cursorRow_ = -1;
        AppendMove(out, terminalRow, c + 1);
      }
    }
    out.append(glyphs.data(), static_cast<std::size_t>(end - glyphs.data()));
  }
  // Glyphs move the cursor on, up to the right edge, where it waits to wrap.
  cursorColumn_ = tail;
  if (tail >= TextScreen::kColumns || tail >= columns_) cursorRow_ = -1;
  if (tail <= last) {
    SetAttribute(out, cells[tail].attribute);
    AppendErase(out, last - tail + 1);
  }
}

int ScreenPresenter::Style(int attribute) const {
  if (attribute < 0) return -1;
  const bool monochrome = strings_.colours == 0;
  int style = 0;
  if ((attribute & 0x80) && !strings_.blink.empty()) style |= kBlink;
  // Bright foregrounds in bold where the terminal has fewer than 16 colours, or none.
  if ((attribute & 0x08) && (monochrome || (strings_.colours < 16 && !strings_.directColour))) {
    style |= kBold;
  }
  // Without colours, a light background in reverse video, as a monochrome PC screen shows it.
  if (monochrome && ((attribute >> 4) & 0x07) == 7 && !strings_.reverse.empty()) style |= kReverse;
  return style;
}

void ScreenPresenter::SetAttribute(std::string& out, std::uint8_t attribute) {
  if (attribute_ == attribute) return;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const int old = attribute_;
  const int style = styles_[attribute];
  // Only a reset turns blink, bold or reverse off; otherwise send just the colours that changed.
  const bool reset = old < 0 || styles_[static_cast<std::size_t>(old)] != style;
  if (reset) out += resets_[static_cast<std::size_t>(style)];
  attribute_ = attribute;
  if (strings_.colours == 0) return;
  if (reset || (old & 0x0F) != foreground)
    out += foregrounds_[static_cast<std::size_t>(foreground)];
  if (reset || ((old >> 4) & 0x07) != background) {
    out += backgrounds_[static_cast<std::size_t>(background)];
  }
}

}  // namespace morvel
