#pragma once

#include <termios.h>

#include <string_view>
#include <vector>

namespace morvel {

// Signals that the viewer answers in its own time arrive as bytes on a self-pipe; every other
// signal whose default action ends the process gives the terminal back first, from the handler
// itself, and then ends it by the same signal.
class Signals {
 public:
  // SIGINT, SIGWINCH, SIGTSTP and SIGCONT wake WakeFd(); SIGPIPE is ignored (a closed output
  // shows as EPIPE); those of EndingSignals() restore the terminal and end the process.
  static void Install();
  static const std::vector<int>& EndingSignals();
  static int WakeFd();
  static std::vector<int> TakePending();
  // What the handlers write and set back before the process ends; `bytes` stay where they are,
  // unchanged, until the next call.
  static void SetRestore(std::string_view bytes, int outputFd);
  static void SetTermios(int fd, const termios* saved);         // the terminal; nullptr: none
  static void SetPrinterTermios(int fd, const termios* saved);  // a printer that is a tty
  // Restores the terminal and the printer now; safe inside a signal handler, and never
  // blocked by a terminal that has stopped reading.
  static void RestoreTerminal();
  // Writes `bytes` to `fd` as far as it takes them now, without waiting; safe inside a signal
  // handler.
  static void WriteNow(int fd, std::string_view bytes);
  // What std::terminate does: the terminal back, then the end; for memory gone before even an
  // exception could be made, "morvel: out of memory" and status 255, else an abort.
  [[noreturn]] static void Terminate();
  // Stops the process as SIGTSTP would; returns once it is continued.
  static void StopSelf();
};

}  // namespace morvel
