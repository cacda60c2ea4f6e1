#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/unix/system/Signals.h"
#include "platform/unix/terminal/GiveBackStrings.h"
#include "platform/unix/terminal/KeyboardProtocol.h"
#include "platform/unix/terminal/LineSettings.h"
#include "platform/unix/terminal/TerminalInfo.h"
#include "platform/unix/terminal/TerminalStrings.h"

namespace morvel {

// The process's terminal, taken and restored here alone: its description, the user's line
// settings (LineSettings), what giving back writes (GiveBackStrings), the keyboard protocol's
// state, and what a signal that ends the program sets back and writes. The destructor gives
// back whatever is still taken.
class Terminal {
 public:
  // Reads the user's settings, and the terminal's description where standard output is one;
  // throws TerminalError where a terminal's settings cannot be read. Everything giving back
  // writes is made here, before the terminal is taken: nothing of it is made at the end. While
  // the terminal is taken, `restore` holds what a signal that ends the program restores.
  Terminal(int in, int out, bool utf8, SignalRestore& restore);
  ~Terminal() { RestoreSettings(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool InputIsTerminal() const { return line_.IsTerminal(); }
  bool OutputIsTerminal() const { return outputIsTerminal_; }
  const TerminalDescription& Description() const { return description_; }
  // The user's settings; null where standard input is no terminal.
  const termios* Saved() const { return line_.Saved(); }
  // Whether the line's output processing sends LF as CR LF; the shell may change it while the
  // program is stopped, so it is read at each call.
  bool NewlineReturns() const;
  // The terminal has a screen of its own for the program, which giving back leaves.
  bool HasOwnScreen() const { return !description_.strings.exitScreen.empty(); }

  // TakeString, and the keyboard protocol's query where the terminal is asked, sent at `now`.
  std::string TakeString(KeyboardProtocol::Clock::time_point now);
  // GiveBackString, for a screen shown with `shownRows` rows (1 to 25); the keyboard
  // protocol's flags popped first where they were pushed.
  const std::string& GiveBack(int shownRows) const {
    return giveBacks_.Written(shownRows, keyboard_.Pushed());
  }
  const KeyboardProtocol& Keyboard() const { return keyboard_; }
  // The terminal said it has the keyboard protocol: what to send it (the push), with what
  // giving back writes made first; "" where nothing is to be sent.
  std::string_view KeyboardProtocolPush();
  // The terminal answered the device attributes: no answer of it is awaited any more.
  void DeviceAttributesAnswered() { keyboard_.AttributesAnswered(); }
  // Where an answer of the terminal is still awaited, its bytes read and dropped until it has
  // come, up to KeyboardProtocol::kAnswerWait after the question: it must not reach the shell
  // or a prompt.
  void DropAwaitedAnswers();
  // The byte that the line turns into the suspend signal in the program's raw mode; none
  // where it has no suspend key then.
  std::optional<unsigned char> SuspendKey() const { return line_.SuspendKey(description_); }
  // Keys one byte at a time, unechoed; Ctrl+C, Ctrl+\, Ctrl+S and Ctrl+Q as bytes, the suspend
  // key (Ctrl+Z) as the user has it. Throws TerminalError where the line will not take them.
  void TakeRawMode() { line_.TakeRaw(description_); }
  // From now on a signal that ends the program gives the terminal back, as the screen is shown
  // with `shownRows` rows.
  void ArmGiveBack(int shownRows);
  bool GiveBackArmed() const { return armed_; }
  // The user's settings back, and nothing left for the signal handlers to do. The caller has
  // written GiveBack first; answers still awaited are dropped on the way. A failure is kept for
  // RestoreError.
  void RestoreSettings();
  // The error of the last restore of the user's settings that failed; 0 if none.
  int RestoreError() const { return line_.RestoreError(); }

 private:
  int in_, out_;
  SignalRestore& restore_;
  LineSettings line_;
  bool outputIsTerminal_;
  bool armed_ = false;
  TerminalDescription description_;
  KeyboardProtocol keyboard_;
  GiveBackStrings giveBacks_;
};

}  // namespace morvel
