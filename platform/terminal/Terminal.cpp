/*
 * Puts a terminal's input into raw mode and back, keeping the signal handlers told what to restore
 * meanwhile.
 */
#include "platform/TerminalSession.h"

#include "platform/Signals.h"

namespace morvel {

TerminalSession::TerminalSession(int in, int out) : in_(in), out_(out) {
  // Fails for a pipe or file; TakeRawMode then does nothing.
  haveSaved_ = tcgetattr(in_, &saved_) == 0;
}

void TerminalSession::TakeRawMode() {
  if (!haveSaved_) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  // A read waits for one byte, with no timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_, TCSANOW, &raw) == 0) {
    rawMode_ = true;
    Signals::SetTermios(in_, &saved_);
  }
}

void TerminalSession::ArmRestore(std::string_view bytes) {
  Signals::SetRestore(bytes, out_);
  restoreArmed_ = true;
}

void TerminalSession::GiveBack() {
  Signals::SetRestore({}, out_);
  restoreArmed_ = false;
  if (!rawMode_) return;
  // Restored before the handlers are told to forget saved_, so a signal in between still finds it.
  tcsetattr(in_, TCSANOW, &saved_);
  Signals::SetTermios(in_, nullptr);
  rawMode_ = false;
}

}  // namespace morvel
