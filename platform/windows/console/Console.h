#pragma once

#include <span>

#include "platform/windows/console/ConsolePresenter.h"
#include "platform/windows/console/Windows.h"

namespace morvel {

// The input's mode while the viewer runs, for the user's mode `user` and the events `events`
// the viewer reads: Quick Edit off (a click would start a selection that holds the output and
// takes the next key), the other extended settings as the user has them. They can only be set
// all at once, so a mode that does not report them leaves them alone.
DWORD RunningInputMode(DWORD user, DWORD events);

// The console taken for the viewer: a screen buffer of its own, 80 by 25 where the console
// allows, made the active one (where `out` is the console's), and the input's mode (where `in`
// is); the user's buffer (its cells, size, window and cursor) is left as it was and made active
// again when the console is restored. A handle that is not the console's is null.
class Console : public ConsoleCells {
 public:
  Console(HANDLE in, HANDLE out);
  ~Console() override { GiveBack(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The error of the first call that failed to take the console (0: taken).
  DWORD Error() const { return error_; }
  // From here on Ctrl+C is a key, no longer the end of the program.
  void TakeBreakKeys();
  // The user's buffer active again, and the input's mode as it was; again and again harmless.
  void GiveBack();
  // The same from the console's control handler, in its own thread, with nothing but the calls
  // that restore it.
  static void GiveBackFromHandler();

  // The viewer's buffer as it really is: a console may refuse its size (a window it cannot
  // shrink), and Windows Terminal gives the active buffer the terminal's size.
  BufferSize Size() const;
  // The window over the viewer's buffer shows its top 25 rows, or where it is shorter, the
  // page's bottom rows, the legend among them.
  void FitWindow();

  void WriteCells(int row, int column, std::span<const ConsoleCell> cells) override;
  void PlaceCursor(int row, int column, bool visible) override;
  // Text at the cursor of the viewer's buffer, as the console writes it.
  void WriteText(std::wstring_view text);
  // Whether a write to the buffer has failed: the console has gone.
  bool Broken() const { return broken_; }

 private:
  HANDLE in_;
  HANDLE user_;                        // the user's buffer, active when the viewer started
  HANDLE own_ = INVALID_HANDLE_VALUE;  // the viewer's
  DWORD inputMode_ = 0;
  bool inputModeSaved_ = false;
  bool given_ = false;
  bool broken_ = false;
  DWORD error_ = 0;
};

}  // namespace morvel
