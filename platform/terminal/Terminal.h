#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "platform/terminal/TerminalInfo.h"
#include "platform/terminal/TerminalStrings.h"

namespace morvel {

// The settings the program changes in a terminal while it has it, in the order it takes them;
// giving back undoes them in reverse.
std::vector<TerminalMode> TerminalModes(const TerminalStrings& strings);
std::string TakeString(const TerminalStrings& strings);
// Every mode undone, the colours reset and the cursor on a line of its own below the page,
// whose last row is row `shownRows` of the terminal.
std::string GiveBackString(const TerminalStrings& strings, int shownRows);

// The process's terminal, taken and given back here alone: the user's settings of standard
// input, the modes the program sets on standard output, and what a signal that ends the program
// sets back and writes. The destructor gives back whatever is still taken.
class Terminal {
 public:
  // Reads the user's settings, and the terminal's description where standard output is one.
  Terminal(int in, int out, bool utf8);
  ~Terminal() { RestoreSettings(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool InputIsTerminal() const { return inputIsTerminal_; }
  bool OutputIsTerminal() const { return outputIsTerminal_; }
  const TerminalDescription& Description() const { return description_; }
  // The user's settings; null where standard input is no terminal.
  const termios* Saved() const { return haveSaved_ ? &saved_ : nullptr; }
  // Whether the line's output processing sends LF as CR LF; the shell may change it while the
  // program is stopped, so it is read at each call.
  bool NewlineReturns() const;
  // The terminal has a screen of its own for the program, which giving back leaves.
  bool HasOwnScreen() const { return !description_.strings.exitScreen.empty(); }

  std::string TakeString() const { return morvel::TakeString(description_.strings); }
  std::string GiveBackString(int shownRows) const {
    return morvel::GiveBackString(description_.strings, shownRows);
  }
  // Keys one byte at a time, unechoed; Ctrl+C, Ctrl+\, Ctrl+S and Ctrl+Q as bytes, the suspend
  // key (Ctrl+Z) as the user has it.
  void TakeRawMode();
  // From now on a signal that ends the program gives the terminal back, as the screen is shown
  // with `shownRows` rows.
  void ArmGiveBack(int shownRows);
  bool GiveBackArmed() const { return armed_; }
  // The user's settings back, and nothing left for the signal handlers to do. The caller has
  // written GiveBackString first.
  void RestoreSettings();

 private:
  int in_, out_;
  bool inputIsTerminal_, outputIsTerminal_;
  termios saved_{};
  bool haveSaved_ = false;
  bool rawMode_ = false;
  bool armed_ = false;
  TerminalDescription description_;
};

}  // namespace morvel
