#pragma once

#include "platform/unix/host/Display.h"
#include "platform/unix/system/EventLoop.h"

namespace morvel {

// The terminal's size and the shell's job control, for the display: SIGWINCH, the page fitted
// to the new size; SIGTSTP (Ctrl+Z), the terminal restored and the program stopped, then
// taken again once it is continued; SIGCONT, taken again.
class JobControl : public SignalListener {
 public:
  // Fits the page to the size of the terminal `out` at once.
  JobControl(Display& display, int out);

  void OnSignal(int signal) override;

 private:
  void Fit();

  Display& display_;
  int out_;
};

}  // namespace morvel
