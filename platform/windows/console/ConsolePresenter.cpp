/*
 * Draws the text screen into the console's buffer, with at most one write for a changed row's page
 * cells. Change notices only mark rows in dirty_; DrawFrame later reads the cells from the screen,
 * so several changes to a row between two frames cost one write. shown_ and known_ remember what
 * the buffer holds, and Redraw drops that memory so that the next frame writes everything. Nothing
 * is drawn before DisplayModeSet.
 */
#include "platform/windows/console/ConsolePresenter.h"

#include <algorithm>
#include <vector>

namespace morvel {

void ConsolePresenter::CellsChanged(int row, int, int) {
  // Rows count from 1 here, so bit 0 stands for no row; DrawFrame starts its loop at 1.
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
  known_.reset();
  dirty_.set();
  cursorKnown_ = false;
  outsideBlank_ = false;
}

void ConsolePresenter::Resize(BufferSize size) {
  // At least one cell each way keeps the last column in DrawFrame and DrawRow from falling below
  // 0.
  size_ = {std::max(size.rows, 1), std::max(size.columns, 1)};
  Redraw();
}

void ConsolePresenter::BlankOutsideThePage() {
  const ConsoleCell blank{};
  if (size_.columns > TextScreen::kColumns) {
    const std::vector<ConsoleCell> right(
        static_cast<std::size_t>(size_.columns - TextScreen::kColumns), blank);
    for (int row = 0; row < ShownRows(); ++row) cells_.WriteCells(row, TextScreen::kColumns, right);
  }
  const std::vector<ConsoleCell> whole(static_cast<std::size_t>(size_.columns), blank);
  for (int row = TextScreen::kRows; row < size_.rows; ++row) cells_.WriteCells(row, 0, whole);
  outsideBlank_ = true;
}

void ConsolePresenter::DrawFrame() {
  if (!presenting_) return;
  if (!outsideBlank_) BlankOutsideThePage();
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    if (dirty_.test(static_cast<std::size_t>(row))) DrawRow(row);
  }
  dirty_.reset();
  // A cursor the buffer has no room for is hidden at its nearest cell.
  const int screenRow = BufferRow(screen_.CursorRow());
  const int screenColumn = std::min(screen_.CursorColumn(), TextScreen::kColumns) - 1;
  const int row = std::max(screenRow, 0);
  const int column = std::min(screenColumn, ShownColumns() - 1);
  // In a buffer of 60 columns a cursor in column 70 has screenColumn 69 but column 59: they
  // differ, so it is hidden.
  const bool visible = screen_.CursorVisible() && row == screenRow && column == screenColumn;
  if (!cursorKnown_ || row != cursorRow_ || column != cursorColumn_ || visible != cursorVisible_) {
    cells_.PlaceCursor(row, column, visible);
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = column;
    cursorVisible_ = visible;
  }
}

void ConsolePresenter::DrawRow(int row) {
  // DrawFrame clears this row's dirty bit all the same; Resize marks every row again if room
  // appears.
  if (BufferRow(row) < 0) return;
  auto& shown = shown_[static_cast<std::size_t>(row - 1)];
  std::array<ConsoleCell, TextScreen::kColumns> now;
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    now[static_cast<std::size_t>(column - 1)] = ConsoleCellOf(screen_.At(row, column));
  }
  const bool known = known_.test(static_cast<std::size_t>(row));
  int first = 0, last = ShownColumns() - 1;
  if (known) {
    while (first <= last && now[first] == shown[first]) ++first;
    // Without this return the backward scan would find no difference to stop at.
    if (first > last) return;
    while (now[last] == shown[last]) --last;
  }
  cells_.WriteCells(BufferRow(row), first,
                    std::span(now).subspan(static_cast<std::size_t>(first),
                                           static_cast<std::size_t>(last - first + 1)));
  // The whole row may be kept: cells left unwritten were equal already, or lie beyond the buffer's
  // columns until a Resize forgets them.
  shown = now;
  known_.set(static_cast<std::size_t>(row));
}

}  // namespace morvel
