#include "platform/unix/terminal/ScreenPresenter.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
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

// Copies the characters of the cells from `cells` on, up to `count` of them, four at a time, as
// long as they are ASCII glyphs in `attribute`; returns how many it copied.
int AsciiCells(const Cell* cells, int count, std::uint8_t attribute, char* to) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, character) == 0);
  // A cell as a 16-bit lane: the character in its low byte, the attribute in its high one.
  constexpr std::uint64_t kLanes = 0x0001000100010001u;
  constexpr std::uint64_t kCharacters = 0xFF * kLanes, kCarries = 0x100 * kLanes;
  const std::uint64_t attributes = std::uint64_t{attribute} * 0x100 * kLanes;
  int copied = 0;
  for (; copied + 4 <= count; copied += 4) {
    std::uint64_t word;
    std::memcpy(&word, cells + copied, sizeof word);
    const std::uint64_t characters = word & kCharacters;
    // 0x20 to 0x7E in every lane: adding 0xE0 carries out of each, adding 0x81 out of none.
    if ((word & ~kCharacters) != attributes ||
        ((characters + 0xE0 * kLanes) & kCarries) != kCarries ||
        ((characters + 0x81 * kLanes) & kCarries) != 0) {
      break;
    }
    const std::uint64_t pairs = characters | characters >> 8;  // c0 c1 in bytes 0-1, c2 c3 in 4-5
    const auto packed = static_cast<std::uint32_t>((pairs & 0xFFFF) | (pairs >> 16 & 0xFFFF0000));
    std::memcpy(to + copied, &packed, sizeof packed);
  }
  return copied;
}

// A cursor move costs about this many bytes: shorter gaps are sent through.
constexpr int kLongestGap = 7;

// Of a word read from memory: how many of its low-addressed bits, or high-addressed bits, are 0.
int ZerosFirst(std::uint64_t word) {
  return std::endian::native == std::endian::little ? std::countr_zero(word)
                                                    : std::countl_zero(word);
}
int ZerosLast(std::uint64_t word) {
  return std::endian::native == std::endian::little ? std::countl_zero(word)
                                                    : std::countr_zero(word);
}

// A row's cells as bits, one a column.
__extension__ typedef unsigned __int128 Marks;
static_assert(sizeof(Marks) * 8 >= TextScreen::kColumns + kLongestGap);

int CountTrailingZeros(Marks bits) {
  const auto low = static_cast<std::uint64_t>(bits);
  if (low != 0) return std::countr_zero(low);
  return 64 + std::countr_zero(static_cast<std::uint64_t>(bits >> 64));
}

// Writes `value` in decimal at `to`; returns the end.
char* PutNumber(char* to, unsigned value) {
  if (value < 100) {  // every row and column: no loop
    if (value >= 10) *to++ = static_cast<char>('0' + value / 10);
    *to++ = static_cast<char>('0' + value % 10);
    return to;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *to++ = digits[--count];
  return to;
}

// An ANSI control sequence with one or two numbers: ESC [ a ; b final.
void AppendSequence(std::string& out, unsigned a, int b, char final) {
  char text[24] = {'\x1b', '['};
  char* end = PutNumber(text + 2, a);
  if (b >= 0) {
    *end++ = ';';
    end = PutNumber(end, static_cast<unsigned>(b));
  }
  *end++ = final;
  out.append(text, static_cast<std::size_t>(end - text));
}

void AppendRgb(std::string& out, int layer, int colour) {
  const std::uint32_t rgb = kVga[static_cast<std::size_t>(colour)];
  char text[24] = {'\x1b', '['};
  char* end = PutNumber(text + 2, static_cast<unsigned>(layer));
  *end++ = ';';
  *end++ = '2';
  for (unsigned shift : {16u, 8u, 0u}) {
    *end++ = ';';
    end = PutNumber(end, (rgb >> shift) & 0xFFu);
  }
  *end++ = 'm';
  out.append(text, static_cast<std::size_t>(end - text));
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
    AppendSequence(out, static_cast<unsigned>(base + colour), -1, 'm');
    return out;
  }
  return FormatCapability(capability, colour);
}

}  // namespace

ScreenPresenter::ScreenPresenter(const TextScreen& screen, TerminalStrings strings)
    : screen_(screen), strings_(std::move(strings)) {
  Precompute();
}

void ScreenPresenter::Precompute() {
  glyphs_ = strings_.utf8 ? &cp437::kUtf8Glyphs : &cp437::kAsciiGlyphs;
  sequences_.reserve(512);
  const auto piece = [&](auto&& append) {
    Piece p;
    p.at = static_cast<std::uint16_t>(sequences_.size());
    append(sequences_);
    p.length = static_cast<std::uint16_t>(sequences_.size() - p.at);
    return p;
  };
  // One setting a sequence: some terminals drop an SGR of more than five parameters.
  const bool ansiColours = strings_.colours >= 16;
  for (int colour = 0; colour < 16 && strings_.colours > 0; ++colour) {
    const auto at = static_cast<std::size_t>(colour);
    foregrounds_[at] = piece([&](std::string& out) {
      if (strings_.rgbParameters) {
        out += FormatCapability(strings_.foreground, static_cast<int>(kVga[at]));
        return;
      }
      if (strings_.directColour) return AppendRgb(out, 38, colour);
      out += Colour(strings_.foreground, 0, ansiColours ? Ansi(colour) : Ansi(colour) & 7);
    });
    if (colour < 8) {
      backgrounds_[at] = piece([&](std::string& out) {
        if (strings_.rgbParameters) {
          out += FormatCapability(strings_.background, static_cast<int>(kVga[at]));
          return;
        }
        if (strings_.directColour) return AppendRgb(out, 48, colour);
        out += Colour(strings_.background, 1, Ansi(colour));
      });
    }
  }
  for (int attribute = 0; attribute < 256; ++attribute) {
    styles_[static_cast<std::size_t>(attribute)] = static_cast<std::uint8_t>(Style(attribute));
  }
  for (int style = 0; style < 8; ++style) {
    resets_[static_cast<std::size_t>(style)] = piece([&](std::string& out) {
      // 24-bit colour that only COLORTERM vouches for comes with the ANSI reset and blink.
      const bool ansi = strings_.directColour && !strings_.rgbParameters;
      out += ansi ? "\x1b[0m" : strings_.resetAttributes;
      if (style & kBold) out += strings_.bold;
      if (style & kReverse) out += strings_.reverse;
      if (style & kBlink) out += ansi ? "\x1b[5m" : strings_.blink;
    });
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
  ansiMoves_ = gives(strings_.cursorAddress, "\x1b[%i%p1%d;%p2%dH",
                     {{{0, 0}, "\x1b[1;1H"}, {{9, 79}, "\x1b[10;80H"}, {{24, 5}, "\x1b[25;6H"}});
  ansiErase_ =
      gives(strings_.eraseCharacters, "\x1b[%p1%dX", {{{7, 0}, "\x1b[7X"}, {{80, 0}, "\x1b[80X"}});
  ansiMoveRight_ =
      gives(strings_.cursorRight, "\x1b[%p1%dC", {{{1, 0}, "\x1b[1C"}, {{42, 0}, "\x1b[42C"}});
  eraseToEnd_ = ansiErase_ && strings_.eraseToEnd == "\x1b[K";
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
  cursorRow_ = row;
  cursorColumn_ = column;
  if (!ansiMoves_) {
    const auto at = static_cast<std::size_t>(row * TextScreen::kColumns + column);
    out += row < TextScreen::kRows && column < TextScreen::kColumns
               ? moves_[at]
               : FormatCapability(strings_.cursorAddress, row, column);
    return;
  }
  // To the right on the same row, or onto the next one: shorter than the move to a place.
  const auto digits = [](int n) { return n >= 10 ? 2 : 1; };
  const int absolute = 4 + digits(row + 1) + digits(column + 1);
  if (relativeMoves_ && fromRow >= 0) {
    if (row == fromRow && column > fromColumn && 3 + digits(column - fromColumn) < absolute) {
      AppendSequence(out, static_cast<unsigned>(column - fromColumn), -1, 'C');
      return;
    }
    // LF goes out as CR LF: two bytes, and the cursor is at column 1 of the next row.
    if (row == fromRow + 1 && 2 + (column > 0 ? 3 + digits(column) : 0) < absolute) {
      out += '\n';
      if (column > 0) AppendSequence(out, static_cast<unsigned>(column), -1, 'C');
      return;
    }
  }
  AppendSequence(out, static_cast<unsigned>(row + 1), column + 1, 'H');
}

void ScreenPresenter::AppendErase(std::string& out, int count) const {
  if (!ansiErase_) {
    out += FormatCapability(strings_.eraseCharacters, count);
    return;
  }
  AppendSequence(out, static_cast<unsigned>(count), -1, 'X');
}

void ScreenPresenter::Resize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  fullRedraw_ = true;
}

void ScreenPresenter::CellsChanged(int row, int, int) { dirty_.set(static_cast<std::size_t>(row)); }

void ScreenPresenter::ViewportScrolled() {
  static const auto viewport = [] {
    std::bitset<TextScreen::kRows + 1> rows;
    for (int row = TextScreen::kViewTop; row <= TextScreen::kViewBottom; ++row) {
      rows.set(static_cast<std::size_t>(row));
    }
    return rows;
  }();
  dirty_ |= viewport;
}

void ScreenPresenter::DisplayModeSet() {
  presenting_ = true;
  Redraw();
}

void ScreenPresenter::DisplayRestored() {
  // Nothing more is drawn: the terminal is given back next.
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
    constexpr std::size_t kBottom = TextScreen::kRows;
    if (dirty_.test(kBottom) && BottomRowFirst()) {
      DrawRow(out, kBottom);
      dirty_.reset(kBottom);
    }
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
}

std::string ScreenPresenter::Move(int row, int column) const {
  if (!ansiMoves_) return FormatCapability(strings_.cursorAddress, row, column);
  std::string out;
  AppendSequence(out, static_cast<unsigned>(row + 1), column + 1, 'H');
  return out;
}

std::string ScreenPresenter::CursorPlacement() const {
  if (!Presenting()) return {};
  const int row = screen_.CursorRow() - std::max(0, TextScreen::kRows - rows_);
  const int column = std::min(screen_.CursorColumn(), TextScreen::kColumns);
  if (row < 1 || column > columns_) return {};
  return Move(row - 1, column - 1);
}

// The bottom row (the legend) stands apart in colour from the rows above it. Whichever of the
// two begins in colours nearer to those the terminal draws with now goes first, so that a frame
// changes colours as seldom as it can.
bool ScreenPresenter::BottomRowFirst() const {
  // The attribute of the first changed cell of rows first to last, seen from the front or
  // from the back; -1 if none changed.
  auto change = [&](int first, int last, bool fromBack) {
    for (int i = first; i <= last; ++i) {
      const int row = fromBack ? first + last - i : i;
      if (!dirty_.test(static_cast<std::size_t>(row))) continue;
      const Cell* now = &screen_.At(row, 1);
      if (!known_.test(static_cast<std::size_t>(row))) {
        return static_cast<int>(now[fromBack ? TextScreen::kColumns - 1 : 0].attribute);
      }
      // Four cells at a time, as one number.
      const Cell* shown = shown_[static_cast<std::size_t>(row - 1)].data();
      constexpr int kWords = TextScreen::kColumns / 4;
      static_assert(TextScreen::kColumns % 4 == 0 && sizeof(Cell) * 4 == sizeof(std::uint64_t));
      for (int j = 0; j < kWords; ++j) {
        const int word = fromBack ? kWords - 1 - j : j;
        std::uint64_t a, b;
        std::memcpy(&a, now + word * 4, sizeof a);
        std::memcpy(&b, shown + word * 4, sizeof b);
        if (a == b) continue;
        const std::uint64_t differ = a ^ b;
        const int cell = fromBack ? 3 - ZerosLast(differ) / 16 : ZerosFirst(differ) / 16;
        return static_cast<int>(now[word * 4 + cell].attribute);
      }
    }
    return -1;
  };
  auto switches = [](int from, int to) {
    if (from < 0) return 3;
    return ((from & 0x0F) != (to & 0x0F)) + (((from >> 4) & 7) != ((to >> 4) & 7)) +
           ((from & 0x80) != (to & 0x80)) * 2;
  };
  constexpr int kBottom = TextScreen::kRows;
  const int bottomFirst = change(kBottom, kBottom, false);
  const int restFirst = change(1, kBottom - 1, false);
  if (bottomFirst < 0 || restFirst < 0) return false;  // one group alone
  const int bottomLast = change(kBottom, kBottom, true);
  const int restLast = change(1, kBottom - 1, true);
  return switches(attribute_, bottomFirst) + switches(bottomLast, restFirst) <
         switches(attribute_, restFirst) + switches(restLast, bottomFirst);
}

void ScreenPresenter::DrawRow(std::string& out, int row) {
  const int terminalRow = row - std::max(0, TextScreen::kRows - rows_);
  if (terminalRow < 1) return;
  const int width = std::min(columns_, TextScreen::kColumns);
  auto& shown = shown_[static_cast<std::size_t>(row - 1)];
  const Cell* now = &screen_.At(row, 1);  // the row's cells, from column 1 (index 0)
  const bool known = known_.test(static_cast<std::size_t>(row));
  known_.set(static_cast<std::size_t>(row));
  // changed[c]: 1 where column c + 1 differs from what the terminal shows, 0 elsewhere and
  // past the terminal's width.
  static_assert(sizeof(Cell) == sizeof(std::uint16_t));
  std::array<std::uint8_t, TextScreen::kColumns> changed{};
  if (known) {
    std::array<std::uint16_t, TextScreen::kColumns> before, after;  // a cell as one number
    std::memcpy(before.data(), shown.data(), sizeof before);
    std::memcpy(after.data(), now, sizeof after);
    if (before == after) return;
    for (std::size_t c = 0; c < before.size(); ++c) changed[c] = before[c] != after[c];
  } else {
    std::fill_n(changed.begin(), TextScreen::kColumns, 1);
  }
  std::fill(changed.begin() + width, changed.end(), std::uint8_t{0});
  // Columns beyond a narrow terminal are never shown; they count as sent with the rest.
  std::copy_n(now, TextScreen::kColumns, shown.begin());
  // The marks as bits, bit c for column c + 1; then every gap of kLongestGap unchanged cells or
  // fewer between changed ones filled (a closing: spread each mark over the kLongestGap cells
  // after it, then keep the cells whose kLongestGap successors are all marked).
  std::array<std::uint64_t, 2> words{};  // columns 1-64, 65-80
  for (std::size_t c = 0; c < TextScreen::kColumns; c += 8) {
    std::uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t word;  // eight marks of 0 or 1, the first in the lowest byte
      std::memcpy(&word, changed.data() + c, sizeof word);
      bits = (word * 0x0102040810204080u) >> 56;  // byte i's mark to bit 56 + i, then down
    } else {
      for (std::size_t i = 0; i < 8; ++i) bits |= std::uint64_t{changed[c + i]} << i;
    }
    words[c / 64] |= bits << (c % 64);
  }
  const Marks marks = Marks{words[0]} | Marks{words[1]} << 64;
  static_assert(kLongestGap == 7);  // the spreads below: by 1, 2 and 4
  Marks spread = marks | marks << 1;
  spread |= spread << 2;
  spread |= spread << 4;
  Marks runs = spread & spread >> 1;
  runs &= runs >> 2;
  runs &= runs >> 4;
  // Each run of marked cells goes out as one.
  while (runs != 0) {
    const int first = CountTrailingZeros(runs);
    const int last = first + CountTrailingZeros(~(runs >> first)) - 1;
    runs &= ~Marks{0} << (last + 1);
    DrawRun(out, terminalRow - 1, now, first, last);
  }
}

void ScreenPresenter::DrawRun(std::string& out, int terminalRow, const Cell* cells, int first,
                              int last) {
  // A blank tail goes out as one erase, where the terminal erases in the current colours:
  // to the end of the row, where the blanks reach it and the terminal is as wide as the screen.
  int tail = last + 1;
  bool toEnd = false;
  if (!strings_.eraseCharacters.empty()) {
    const Cell end = cells[last];
    if (end.character == ' ') {
      // Four cells at a time, as one number, then one at a time.
      const std::uint64_t blanks = std::bit_cast<std::uint16_t>(end) * 0x0001000100010001u;
      const auto fourBlank = [&](int from) {
        std::uint64_t four;
        std::memcpy(&four, cells + from, sizeof four);
        return four == blanks;
      };
      while (tail - 4 >= first && fourBlank(tail - 4)) tail -= 4;
      while (tail > first && cells[tail - 1] == end) --tail;
    }
    toEnd = eraseToEnd_ && columns_ == TextScreen::kColumns && end.character == ' ' &&
            end == cells[TextScreen::kColumns - 1] &&
            std::all_of(cells + last + 1, cells + TextScreen::kColumns,
                        [&](const Cell& cell) { return cell == end; });
    if (last - tail + 1 < (toEnd ? 3 : kLongestGap)) tail = last + 1;
  }
  AppendMove(out, terminalRow, first);
  std::array<char, TextScreen::kColumns * 4> run;
  for (int c = first; c < tail;) {
    // The cells of one attribute go out as one piece.
    const std::uint8_t attribute = cells[c].attribute;
    SetAttribute(out, attribute);
    char* end = run.data();
    for (; c < tail && cells[c].attribute == attribute; ++c) {
      const int ascii = AsciiCells(cells + c, tail - c, attribute, end);
      end += ascii;
      c += ascii;
      if (c >= tail || cells[c].attribute != attribute) break;
      const std::uint8_t code = cells[c].character;
      if (IsAscii(code)) {  // the glyph is the byte itself, whatever the terminal
        *end++ = static_cast<char>(code);
        continue;
      }
      const cp437::Glyph& glyph = (*glyphs_)[code];
      std::memcpy(end, glyph.bytes.data(), glyph.bytes.size());
      end += glyph.size;
      // A terminal may draw a glyph outside ASCII one or two cells wide: place what follows.
      if (strings_.utf8 && c < last) {
        out.append(run.data(), static_cast<std::size_t>(end - run.data()));
        end = run.data();
        cursorRow_ = -1;  // the glyph may have taken one cell or two
        AppendMove(out, terminalRow, c + 1);
      }
    }
    out.append(run.data(), static_cast<std::size_t>(end - run.data()));
  }
  // Glyphs move the cursor on, up to the right edge, where it waits to wrap.
  cursorColumn_ = tail;
  if (tail >= TextScreen::kColumns || tail >= columns_) cursorRow_ = -1;
  if (tail <= last) {
    SetAttribute(out, cells[tail].attribute);
    if (toEnd) {
      out += "\x1b[K";
    } else {
      AppendErase(out, last - tail + 1);
    }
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
  if (reset) AppendPiece(out, resets_[static_cast<std::size_t>(style)]);
  attribute_ = attribute;
  if (strings_.colours == 0) return;
  if (reset || (old & 0x0F) != foreground)
    AppendPiece(out, foregrounds_[static_cast<std::size_t>(foreground)]);
  if (reset || ((old >> 4) & 0x07) != background) {
    AppendPiece(out, backgrounds_[static_cast<std::size_t>(background)]);
  }
}

}  // namespace morvel
