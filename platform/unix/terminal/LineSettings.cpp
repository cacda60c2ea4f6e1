#include "platform/unix/terminal/LineSettings.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace morvel {
namespace {

int SetLineSettings(int fd, const termios& settings) {
  while (tcsetattr(fd, TCSANOW, &settings) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

int ReadLineSettings(int fd, termios& settings) {
  while (tcgetattr(fd, &settings) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool IsTerminal(int fd, termios& settings) {
  const int error = ReadLineSettings(fd, settings);
  if (error == EIO) {
    throw TerminalError(std::string("cannot read the terminal's settings: ") +
                        std::strerror(error));
  }
  return error == 0;
}

termios RawSettings(const termios& saved, const TerminalDescription& description) {
  termios raw = saved;
  // The suspend key keeps its meaning, as in every full-screen program: the terminal is given
  // back and the shell has it until fg. Ctrl+C and Ctrl+\ come in as the keys they are.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  // Where the terminal's own key sends the suspend byte (intext's Home is ^Z), the key is the
  // key.
  if (description.keys.contains(std::string(1, static_cast<char>(saved.c_cc[VSUSP])))) {
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Strings with an LF in them, or cursor addressing in raw bytes (%c, which may give an LF),
  // go out as they are: the line must not add a CR.
  const TerminalStrings& s = description.strings;
  const bool lineFeeds =
      s.cursorAddress.find("%c") != std::string::npos ||
      (s.enterScreen + s.exitScreen + s.keypadOn + s.keypadOff + s.hideCursor + s.showCursor +
       s.clearScreen + s.resetAttributes + s.bold + s.blink + s.reverse + s.eraseToEnd +
       s.cursorAddress + s.cursorRight + s.eraseCharacters + s.foreground + s.background)
              .find('\n') != std::string::npos;
  if (lineFeeds) raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return raw;
}

LineSettings::LineSettings(int in, SignalRestore& restore) : in_(in), restore_(restore) {
  haveSaved_ = morvel::IsTerminal(in_, saved_);
}

std::optional<unsigned char> LineSettings::SuspendKey(
    const TerminalDescription& description) const {
  if (!haveSaved_) return std::nullopt;
  const cc_t key = RawSettings(saved_, description).c_cc[VSUSP];
  if (key == _POSIX_VDISABLE) return std::nullopt;
  return static_cast<unsigned char>(key);
}

void LineSettings::TakeRaw(const TerminalDescription& description) {
  if (!haveSaved_) return;
  const termios raw = RawSettings(saved_, description);
  // From here on a signal that ends the program sets the user's settings back: the line may
  // take a part of them even where it fails.
  restore_.SetTerminal(in_, &saved_);
  raw_ = true;
  if (const int error = SetLineSettings(in_, raw)) {
    throw TerminalError(std::string("cannot set the terminal up: ") + std::strerror(error));
  }
}

void LineSettings::Restore() {
  if (!raw_) return;
  restoreError_ = SetLineSettings(in_, saved_);
  restore_.SetTerminal(in_, nullptr);
  raw_ = false;
}

}  // namespace morvel
