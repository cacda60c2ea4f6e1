#pragma once

#include <termios.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/unix/system/Signals.h"
#include "platform/unix/terminal/KeyboardProtocol.h"
#include "platform/unix/terminal/TerminalInfo.h"
#include "platform/unix/terminal/TerminalStrings.h"

namespace morvel {

// The settings the program changes in a terminal while it has it, in the order it takes them;
// giving back undoes them in reverse.
std::vector<TerminalMode> TerminalModes(const TerminalStrings& strings);
std::string TakeString(const TerminalStrings& strings);
// Every mode undone, the colours reset and the cursor on a line of its own below the page,
// whose last row is row `shownRows` of the terminal.
std::string GiveBackString(const TerminalStrings& strings, int shownRows);

// The settings of the program's raw mode, from the user's `saved` ones: keys one byte at a time,
// unechoed; Ctrl+C, Ctrl+\, Ctrl+S and Ctrl+Q as bytes; the suspend key as the user has it,
// unless one of the terminal's own keys sends it; the line's output processing off where the
// terminal's strings hold a line feed of their own.
termios RawSettings(const termios& saved, const TerminalDescription& description);

// The terminal cannot be used: reading or changing its settings failed; what() says why.
class TerminalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The process's terminal, taken and given back here alone: the user's settings of standard
// input, the modes the program sets on standard output, and what a signal that ends the program
// sets back and writes. The destructor gives back whatever is still taken.
class Terminal {
 public:
  // Reads the user's settings, and the terminal's description where standard output is one;
  // throws TerminalError where a terminal's settings cannot be read. Everything giving back
  // writes is made here, before the terminal is taken: nothing of it is made at the end. While
  // the terminal is taken, `restore` holds what a signal that ends the program gives back.
  Terminal(int in, int out, bool utf8, SignalRestore& restore);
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

  // TakeString, and the keyboard protocol's query where the terminal is asked, sent at `now`.
  std::string TakeString(KeyboardProtocol::Clock::time_point now);
  // GiveBackString, for a screen shown with `shownRows` rows (1 to 25); the keyboard
  // protocol's flags popped first where they were pushed.
  const std::string& GiveBack(int shownRows) const;
  const KeyboardProtocol& Keyboard() const { return keyboard_; }
  // The terminal said it has the keyboard protocol: what to send it (the push), with what
  // giving back writes made first; "" where nothing is to be sent.
  std::string_view KeyboardProtocolAnswered();
  // The terminal answered the device attributes: no answer of it is awaited any more.
  void DeviceAttributesAnswered() { keyboard_.AttributesAnswered(); }
  // Where an answer of the terminal is still awaited, its bytes read and dropped until it has
  // come, for up to KeyboardProtocol::kAnswerWait: it must not reach the shell or a prompt.
  void DropAwaitedAnswers();
  // The byte that the line turns into the suspend signal in the program's raw mode; none
  // where it has no suspend key then.
  std::optional<unsigned char> SuspendKey() const;
  // Keys one byte at a time, unechoed; Ctrl+C, Ctrl+\, Ctrl+S and Ctrl+Q as bytes, the suspend
  // key (Ctrl+Z) as the user has it. Throws TerminalError where the line will not take them.
  void TakeRawMode();
  // From now on a signal that ends the program gives the terminal back, as the screen is shown
  // with `shownRows` rows.
  void ArmGiveBack(int shownRows);
  bool GiveBackArmed() const { return armed_; }
  // The user's settings back, and nothing left for the signal handlers to do. The caller has
  // written GiveBack first; answers still awaited are dropped on the way. A failure is kept for
  // RestoreError.
  void RestoreSettings();
  // The error of the last restore of the user's settings that failed; 0 if none.
  int RestoreError() const { return restoreError_; }

 private:
  int in_, out_;
  SignalRestore& restore_;
  bool inputIsTerminal_, outputIsTerminal_;
  termios saved_{};
  bool haveSaved_ = false;
  bool rawMode_ = false;
  bool armed_ = false;
  int restoreError_ = 0;
  TerminalDescription description_;
  KeyboardProtocol keyboard_;
  std::array<std::string, 25> giveBacks_;  // for 1 to 25 rows shown
  // The same with the keyboard protocol popped; made once the terminal says it has it.
  std::array<std::string, 25> poppingGiveBacks_;
};

}  // namespace morvel
