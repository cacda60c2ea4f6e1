#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

namespace morvel {

// What a signal that ends the program sets back and writes before it does: the user's
// terminal settings, a printer line's, and the bytes that take the terminal out of the
// program's modes. One of them lives as long as the process; its owners (the terminal, a
// printer device) change it in an order that leaves a handler something whole at every step.
class SignalRestore {
 public:
  // `bytes` stay where they are, unchanged, until the next call; empty: nothing to write.
  void SetBytes(std::string_view bytes, int fd);
  void SetTerminal(int fd, const termios* saved);  // nullptr: none
  void SetPrinter(int fd, const termios* saved);   // a printer that is a tty; nullptr: none
  // Sets back and writes now; safe inside a signal handler, and never blocked by a terminal
  // that has stopped reading.
  void RestoreNow() const;

 private:
  struct SavedTermios {
    termios settings{};
    std::atomic<int> fd{-1};
  };
  static void Set(SavedTermios& slot, int fd, const termios* saved);

  SavedTermios terminal_, printer_;
  std::atomic<const char*> bytes_{nullptr};
  std::atomic<std::size_t> length_{0};
  std::atomic<int> fd_{-1};
  static_assert(std::atomic<const char*>::is_always_lock_free &&
                std::atomic<std::size_t>::is_always_lock_free &&
                std::atomic<int>::is_always_lock_free);
};

// The process's signal handlers. Signals that the viewer answers in its own time arrive as
// bytes on a self-pipe; every other signal whose default action ends the process has the
// SignalRestore restored first, from the handler itself, and then ends it by the same signal.
namespace signals {
// SIGINT, SIGWINCH, SIGTSTP and SIGCONT wake WakeFd(); SIGPIPE is ignored (a closed output
// shows as EPIPE); every other signal whose default is to end the process restores `restore`
// first, then ends it.
void Install(const SignalRestore& restore);
int WakeFd();
std::vector<int> TakePending();
// What std::terminate does: the restore, then the end; for memory gone before even an
// exception could be made, "morvel: out of memory" and status 255, else an abort.
[[noreturn]] void Terminate();
// Stops the process as SIGTSTP would; returns once it is continued.
void StopSelf();
}  // namespace signals

}  // namespace morvel
