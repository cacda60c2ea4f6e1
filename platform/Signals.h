#pragma once

#include <termios.h>

#include <string_view>
#include <vector>

namespace morvel {

// Signals that the viewer answers in its own time arrive as bytes on a self-pipe; those that
// end it give the terminal back first, from the handler itself.
class Signals {
 public:
  // SIGINT, SIGWINCH, SIGTSTP and SIGCONT wake WakeFd(); SIGTERM, SIGHUP, SIGQUIT and the crash
  // signals restore the terminal and end the process by the same signal.
  static void Install();
  static int WakeFd();
  static std::vector<int> TakePending();
  // What the handlers write and set back before the process ends.
  static void SetRestore(std::string_view bytes, int outputFd);
  static void SetTermios(int fd, const termios* saved);  // nullptr: nothing to restore
  // Restores the terminal now; safe inside a signal handler.
  static void RestoreTerminal();
  // Stops the process as SIGTSTP would; returns once it is continued.
  static void StopSelf();
};

}  // namespace morvel
