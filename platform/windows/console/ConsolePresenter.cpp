/*
 * Turns the text screen's change notices into few console writes: a notice only marks rows dirty,
 * and DrawFrame later compares each marked row with the cells written last. The screen counts rows
 * and columns from 1 and the console from 0, so both are shifted on the way out. Nothing is drawn
 * until the display mode has been set.
 */
#include "platform/windows/console/ConsolePresenter.h"

#include <algorithm>

namespace morvel {

void ConsolePresenter::CellsChanged(int row, int, int) {
  dirty_.set(static_cast<std::size_t>(row));
}

void ConsolePresenter::ViewportScrolled() {
  for (int row = TextScreen::kViewTop; row <= TextScreen::kViewBottom; ++row) {
    dirty_.set(static_cast<std::size_t>(row));
  }
}

void ConsolePresenter::DisplayModeSet() {
  presenting_ = true;
  Redraw();
}

void ConsolePresenter::Redraw() {
  // A row that is not known is written whole, without comparing it to shown_, which may no longer
  // match the buffer.
  known_.reset();
  dirty_.set();
  cursorKnown_ = false;
}

void ConsolePresenter::DrawFrame() {
  if (!presenting_) return;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    if (dirty_.test(static_cast<std::size_t>(row))) DrawRow(row);
  }
  dirty_.reset();
  const int row = screen_.CursorRow() - 1;
  const int column = std::min(screen_.CursorColumn(), TextScreen::kColumns) - 1;
  const bool visible = screen_.CursorVisible();
  if (!cursorKnown_ || row != cursorRow_ || column != cursorColumn_ || visible != cursorVisible_) {
    cells_.PlaceCursor(row, column, visible);
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = column;
    cursorVisible_ = visible;
  }
}

void ConsolePresenter::DrawRow(int row) {
  auto& shown = shown_[static_cast<std::size_t>(row - 1)];
  std::array<ConsoleCell, TextScreen::kColumns> now;
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    now[static_cast<std::size_t>(column - 1)] = ConsoleCellOf(screen_.At(row, column));
  }
  const bool known = known_.test(static_cast<std::size_t>(row));
  int first = 0, last = TextScreen::kColumns - 1;
  if (known) {
    while (first < TextScreen::kColumns && now[first] == shown[first]) ++first;
    // A dirty row may still equal what was written. Past this return some cell differs, so the
    // scan from the right needs no bound.
    if (first == TextScreen::kColumns) return;
    while (now[last] == shown[last]) --last;
  }
  cells_.WriteCells(row - 1, first,
                    std::span(now).subspan(static_cast<std::size_t>(first),
                                           static_cast<std::size_t>(last - first + 1)));
  shown = now;
  known_.set(static_cast<std::size_t>(row));
}

}  // namespace morvel
