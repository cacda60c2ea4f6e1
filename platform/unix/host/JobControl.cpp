/*
 * Signals either refit the page to the window's current size or hand the terminal over around a
 * stop, with a refit after each retake.
 */
#include "platform/unix/host/JobControl.h"

#include <sys/ioctl.h>

#include <csignal>

#include "platform/unix/system/Signals.h"

namespace morvel {

JobControl::JobControl(Display& display, int out) : display_(display), out_(out) { Fit(); }

void JobControl::Fit() {
  winsize size{};
  if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    display_.Resize(size.ws_row, size.ws_col);
  } else {
    // The query failed or gave a zero dimension, so the page's own size stands in.
    display_.Resize(TextScreen::kRows, TextScreen::kColumns);
  }
}

void JobControl::OnSignal(int signal) {
  switch (signal) {
    case SIGWINCH: Fit(); break;
    case SIGTSTP:
      display_.Flush();
      display_.GiveBack();
      signals::StopSelf();
      display_.TakeBack();
      // The window may have been resized while the program was stopped.
      Fit();
      break;
    case SIGCONT:
      display_.TakeBack();
      Fit();
      break;
    default: break;
  }
}

}  // namespace morvel
