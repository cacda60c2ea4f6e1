/*
 * Keeps an 80 by 25 grid of character cells with a cursor, and writes text into it by the wrapping
 * and scrolling rules of a PC text screen. Text goes one of two ways: into the cells, with the
 * client told what changed, or, once a sink is set, to that sink under a separate column count. On
 * the cell path Put splits text into runs, PlaceRun stores them, and LineEnd and Scroll move on to
 * the next row. Arguments out of range raise a numbered error before any state changes.
 */
#include "runtime/TextScreen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "runtime/ErrorNumbers.h"
#include "runtime/RunTime.h"

namespace morvel {
namespace {

constexpr char kLineEnd = 13;
constexpr char kLineFeed = 10;

// Codes 7, 9-13 and 28-31 steer the cursor instead of showing a glyph. Only 13 (the line end)
// acts; the others are dropped, since nothing in this program writes them.
constexpr bool IsControl(unsigned char code) {
  // 7, 9 to 13 and 28 to 31, one bit each.
  constexpr std::uint32_t kControls = 0xF0003E80u;
  // The test against 32 has to come first: shifting a 32-bit value by 32 or more is undefined.
  return code < 32 && ((kControls >> code) & 1u) != 0;
}
static_assert(IsControl(7) && IsControl(9) && IsControl(13) && IsControl(28) && IsControl(31) &&
              !IsControl(8) && !IsControl(14) && !IsControl(27) && !IsControl(32));

bool HasControl(std::string_view text) {
  for (char c : text) {
    if (IsControl(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// An absent value passes. The caller hands on its own `where`, so the error is located at the
// program's call and not in here.
void CheckByteRange(std::optional<int> value, const std::source_location& where) {
  if (value && (*value < 0 || *value > 255)) RaiseError(kIllegalFunctionCall, where);
}

}  // namespace

int RoundCoordinate(float value) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives -1.
  if (!(value > -1e6f && value < 1e6f)) return -1;
  // Past 2^23 a float has no fraction bits: adding and taking away 2^23 rounds as the FPU
  // does, to nearest with ties to even.
  constexpr float kNoFraction = 8388608.0f;
  // For 2.5 the sum 8388610.5 lies between two floats and goes to the even one, so the result is
  // 2; 3.5 gives 4 in the same way.
  const float rounded =
      value >= 0 ? (value + kNoFraction) - kNoFraction : (value - kNoFraction) + kNoFraction;
  return static_cast<int>(rounded);
}

std::string NumberText(float value) {
  std::string text = value < 0 ? "-" : " ";
  const float magnitude = std::fabs(value);
  char digits[32];
  // The bound keeps the conversion to 32 bits in range. From 1e7 up the other branch takes over
  // and gives " 1E+07 ".
  if (magnitude < 1e7f && magnitude == std::floor(magnitude)) {
    // A whole number: its digits, as "%.0f" gives them.
    const auto whole = static_cast<std::uint32_t>(magnitude);
    // to_chars writes no terminating zero, so the end of the digits comes from the pointer it
    // returns.
    text.append(digits, std::to_chars(digits, digits + sizeof digits, whole).ptr);
    text += ' ';
    return text;
  } else {
    std::snprintf(digits, sizeof digits, "%.7G", static_cast<double>(magnitude));
  }
  std::string_view shown = digits;
  if (shown.starts_with("0.")) shown.remove_prefix(1);  // .5, not 0.5
  text += shown;
  text += ' ';
  return text;
}

void TextScreen::SetScreenMode(int mode, Where where) {
  CheckByteRange(mode, where);
  if (mode != 0) RaiseError(kIllegalFunctionCall, where);
  // A repeated call changes nothing: text, colours and cursor stay as they are.
  if (modeSet_) return;
  modeSet_ = true;
  for (auto& row : cells_) row.fill(Cell{' ', 0x07});
  foreground_ = 7;
  background_ = 0;
  attribute_ = 0x07;
  cursorRow_ = 1;
  cursorColumn_ = 1;
  if (client_) client_->DisplayModeSet();
}

void TextScreen::SetColours(std::optional<int> foreground, std::optional<int> background,
                            Where where) {
  CheckByteRange(foreground, where);
  CheckByteRange(background, where);
  if (!foreground && !background) RaiseError(kIllegalFunctionCall, where);
  // An empty optional compares less than any number, so a colour left out passes here.
  if (foreground > 31 || background > 15) RaiseError(kIllegalFunctionCall, where);
  if (foreground) foreground_ = *foreground;
  if (background) background_ = *background;
  // Foregrounds 16 to 31 are 0 to 15 with blink, and backgrounds 8 to 15 fold onto 0 to 7.
  // Foreground 20 on background 1 gives 0x80 + 16 + 4 = 0x94.
  attribute_ = static_cast<std::uint8_t>((foreground_ >= 16 ? 0x80 : 0) + (background_ % 8) * 16 +
                                         foreground_ % 16);
}

// Blanks all 25 rows, the one below the scrolling area included, in the current colours.
void TextScreen::ClearScreen() {
  for (auto& row : cells_) row.fill(Cell{' ', attribute_});
  for (int row = 1; row <= kRows; ++row) Changed(row, 1, kColumns);
  cursorRow_ = kViewTop;
  cursorColumn_ = 1;
  CursorMoved();
}

void TextScreen::SetCursor(std::optional<int> row, std::optional<int> column,
                           std::optional<int> visible, Where where) {
  CheckByteRange(row, where);
  CheckByteRange(column, where);
  CheckByteRange(visible, where);
  if (visible && *visible != 0 && *visible != 1) RaiseError(kIllegalFunctionCall, where);
  if (row && (*row < 1 || *row > kRows)) RaiseError(kIllegalFunctionCall, where);
  if (column && (*column < 1 || *column > kColumns)) RaiseError(kIllegalFunctionCall, where);
  if (visible) cursorVisible_ = *visible == 1;
  if (row) cursorRow_ = *row;
  // At most 80 here; only writing a character in column 80 takes the cursor to 81.
  if (column) cursorColumn_ = *column;
  CursorMoved();
}

void TextScreen::WriteText(std::string_view text) {
  if (redirected_) return PutRedirected(text, false);
  Put(text);
}

void TextScreen::WriteLine(std::string_view text) {
  if (redirected_) return PutRedirected(text, true);
  Put(text);
  LineEnd();
}

void TextScreen::WriteNumber(float value) { WriteText(NumberText(value)); }

void TextScreen::RestoreScreen() {
  if (client_) client_->DisplayRestored();
}

void TextScreen::Put(std::string_view text) {
  if (text.empty()) return;
  // Text that doesn't fit in the rest of the row starts on a new one instead of being split. At
  // column 71 ten characters fit, while eleven move down first. Text longer than 80 is still
  // broken at the edge by the loop below.
  if (cursorColumn_ != 1 && static_cast<int>(text.size()) > kPastRightEdge - cursorColumn_) {
    LineEnd();
  }
  std::size_t i = 0;
  while (i < text.size()) {
    const auto code = static_cast<unsigned char>(text[i]);
    if (IsControl(code)) {
      if (code == kLineEnd) LineEnd();
      ++i;
      continue;
    }
    // The wrap waits for the next glyph, so 80 characters on row 24 don't scroll by themselves,
    // and a line end after them moves down one row, not two. It also leaves room for at least one
    // cell.
    if (cursorColumn_ == kPastRightEdge) LineEnd();
    // A run reaches up to the next control code or the right edge.
    const std::size_t room = static_cast<std::size_t>(kPastRightEdge - cursorColumn_);
    const std::size_t limit = std::min(text.size(), i + room);
    i = PlaceRun(text, i, limit);
  }
  CursorMoved();
}

// Needs the cursor at column 80 or less and a glyph at `from`; otherwise the cell pointer would
// start past the row, or the range reported as changed would be empty.
std::size_t TextScreen::PlaceRun(std::string_view text, std::size_t from, std::size_t limit) {
  Cell* cell = &cells_[rowAt_[static_cast<std::size_t>(cursorRow_ - 1)]]
                      [static_cast<std::size_t>(cursorColumn_ - 1)];
  const auto attribute = static_cast<std::uint8_t>(attribute_);
  std::size_t end = from;
  for (; end < limit; ++end) {
    const auto code = static_cast<unsigned char>(text[end]);
    if (IsControl(code)) break;
    *cell++ = Cell{code, attribute};
  }
  const int first = cursorColumn_;
  cursorColumn_ += static_cast<int>(end - from);
  Changed(cursorRow_, first, cursorColumn_ - 1);
  return end;
}

void TextScreen::LineEnd() {
  cursorColumn_ = 1;
  // Row 25 lies outside the scrolling area: a line end there scrolls rows 1 to 24 and leaves the
  // cursor on row 24, with row 25 untouched.
  if (cursorRow_ == kRows) {
    cursorRow_ = kViewBottom;
    Scroll();
  } else if (cursorRow_ == kViewBottom) {
    Scroll();
  } else {
    ++cursorRow_;
  }
  CursorMoved();
}

void TextScreen::Scroll() {
  // The top row's cells become the new bottom row's.
  std::rotate(rowAt_.begin() + (kViewTop - 1), rowAt_.begin() + kViewTop,
              rowAt_.begin() + kViewBottom);
  // The recycled row still holds the old top row's text, so it is blanked before the client hears
  // of the scroll.
  cells_[rowAt_[kViewBottom - 1]].fill(Cell{' ', attribute_});
  if (client_) client_->ViewportScrolled();
}

void TextScreen::PutRedirected(std::string_view text, bool lineEnd) {
  // Standard output keeps its own column count: CR and LF set it back to 1, and every byte
  // that shows a glyph adds one.
  if (!text.empty() && redirectedColumn_ != 1 &&
      static_cast<int>(text.size()) > kPastRightEdge - redirectedColumn_) {
    redirected_->Write("\r\n");
    redirectedColumn_ = 1;
  }
  // Fails for text over 80 characters, even from column 1, and for text with control codes; both
  // need the byte by byte count below.
  if (static_cast<int>(text.size()) <= kPastRightEdge - redirectedColumn_ && !HasControl(text)) {
    redirected_->Write(text);  // the common case: the text fits and holds only glyphs
    redirectedColumn_ += static_cast<int>(text.size());
    if (lineEnd) {
      redirected_->Write("\r\n");
      redirectedColumn_ = 1;
    }
    return;
  }
  // Bytes from runStart up to i are still unwritten; they go out together at a line end, at the
  // right edge or after the loop.
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<unsigned char>(text[i]);
    if (code == kLineEnd) {
      redirected_->Write(text.substr(runStart, i - runStart));
      redirected_->Write("\r\n");
      runStart = i + 1;
      redirectedColumn_ = 1;
    } else if (code == kLineFeed) {
      // The line feed stays in the pending run and goes out as it is. Other control codes do too,
      // without counting as a column.
      redirectedColumn_ = 1;
    } else if (!IsControl(code)) {
      if (redirectedColumn_ == kPastRightEdge) {
        redirected_->Write(text.substr(runStart, i - runStart));
        redirected_->Write("\r\n");
        // The byte at i hasn't been written yet, so it opens the new line's run and is counted
        // just below.
        runStart = i;
        redirectedColumn_ = 1;
      }
      ++redirectedColumn_;
    }
  }
  redirected_->Write(text.substr(runStart));
  if (lineEnd) {
    redirected_->Write("\r\n");
    redirectedColumn_ = 1;
  }
}

void TextScreen::Changed(int row, int first, int last) {
  if (client_) client_->CellsChanged(row, first, last);
}

void TextScreen::CursorMoved() {
  if (client_) client_->CursorChanged();
}

}  // namespace morvel
