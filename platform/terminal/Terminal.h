#pragma once

#include <termios.h>

#include <string_view>

namespace morvel {

// The terminal as the viewer takes it and gives it back: the settings of standard input, and
// what a signal that ends the program must set back and write. Every way out goes through
// here: the normal end, Ctrl+Z, and the signal handlers, which this arms.
class TerminalSession {
 public:
  TerminalSession(int in, int out);
  ~TerminalSession() { GiveBack(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The user's settings; null where standard input is no terminal.
  const termios* Saved() const { return haveSaved_ ? &saved_ : nullptr; }
  // Keys one byte at a time, unechoed; Ctrl+C, Ctrl+\, Ctrl+Z, Ctrl+S and Ctrl+Q as bytes.
  void TakeRawMode();
  // What a signal that ends the program writes once the settings are back (the give-back
  // string for the screen as it is now).
  void ArmRestore(std::string_view bytes);
  bool RestoreArmed() const { return restoreArmed_; }
  // The settings back as the user had them, and nothing left for the handlers to do. The
  // caller has written its own give-back bytes first.
  void GiveBack();

 private:
  int in_, out_;
  termios saved_{};
  bool haveSaved_ = false;
  bool rawMode_ = false;
  bool restoreArmed_ = false;
};

}  // namespace morvel
