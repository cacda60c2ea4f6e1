#pragma once

#include <termios.h>

#include <optional>
#include <stdexcept>

#include "platform/unix/system/Signals.h"
#include "platform/unix/terminal/TerminalInfo.h"

namespace morvel {

// The terminal cannot be used: reading or changing its settings failed; what() says why.
class TerminalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// tcgetattr, again where a signal cut it: 0, or the error.
int ReadLineSettings(int fd, termios& settings);
// Whether `fd` is a terminal, its settings read into `settings`; throws TerminalError where it
// is one whose settings cannot be read (EIO: a line that has hung up, or fails). Anything else
// (ENOTTY above all) is no terminal.
bool IsTerminal(int fd, termios& settings);

// The settings of the program's raw mode, from the user's `saved` ones: keys one byte at a time,
// unechoed; Ctrl+C, Ctrl+\, Ctrl+S and Ctrl+Q as bytes; the suspend key as the user has it,
// unless one of the terminal's own keys sends it; the line's output processing off where the
// terminal's strings hold a line feed of their own.
termios RawSettings(const termios& saved, const TerminalDescription& description);

// The user's settings of the terminal's line, read from standard input, and the program's raw
// mode in their place while it has the terminal. A signal that ends the program sets the
// user's back through `restore`.
class LineSettings {
 public:
  // Throws TerminalError where `in` is a terminal whose settings cannot be read.
  LineSettings(int in, SignalRestore& restore);
  ~LineSettings() { Restore(); }
  LineSettings(const LineSettings&) = delete;
  LineSettings& operator=(const LineSettings&) = delete;

  bool IsTerminal() const { return haveSaved_; }
  // The user's settings; null where standard input is no terminal.
  const termios* Saved() const { return haveSaved_ ? &saved_ : nullptr; }
  bool Raw() const { return raw_; }
  // The byte that the line turns into the suspend signal in the raw mode; none where it has
  // no suspend key then.
  std::optional<unsigned char> SuspendKey(const TerminalDescription& description) const;
  // The raw mode for the terminal `description` tells of; throws TerminalError where the line
  // will not take it. Nothing where standard input is no terminal.
  void TakeRaw(const TerminalDescription& description);
  // The user's settings back; a failure is kept for RestoreError. Again and again harmless.
  void Restore();
  // The error of the last restore that failed; 0 if none.
  int RestoreError() const { return restoreError_; }

 private:
  int in_;
  SignalRestore& restore_;
  termios saved_{};
  bool haveSaved_ = false;
  bool raw_ = false;
  int restoreError_ = 0;
};

}  // namespace morvel
