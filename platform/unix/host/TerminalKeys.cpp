/*
 * Feeds the terminal's bytes to the decoder and hands out the keys it makes of them. TakeKey does
 * not wait; with no key ready, WaitForKey sleeps until there is input or the decoder's deadline,
 * and the next TakeKey looks again.
 */
#include "platform/unix/host/TerminalKeys.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "runtime/PcKeys.h"
#include "runtime/RunTime.h"

namespace morvel {
namespace {

// ESCDELAY, in milliseconds, as curses programs read it.
std::chrono::milliseconds EscDelay() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return KeyDecoder::kEscDelay;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Text after the number or a negative value, such as 50ms or -1, gives the default; 20000 is cut
  // to 10000 below.
  if (*end != '\0' || value < 0) return KeyDecoder::kEscDelay;
  return std::chrono::milliseconds(std::min(value, 10000L));
}

KeyDecoder::Options DecoderOptions(const Terminal& terminal) {
  KeyDecoder::Options options;
  // The user's erase character is Backspace; none (stty erase undef) leaves the DEL byte's.
  if (const termios* saved = terminal.Saved(); saved && saved->c_cc[VERASE] != _POSIX_VDISABLE) {
    options.erase = saved->c_cc[VERASE];
  }
  options.utf8 = terminal.Description().strings.utf8;
  options.escDelay = EscDelay();
  options.keyStrings = terminal.Description().keys;
  return options;
}

}  // namespace

TerminalKeys::TerminalKeys(int in, Terminal& terminal, Display& display, EventLoop& loop)
    : in_(in), display_(display), loop_(loop), decoder_(DecoderOptions(terminal)) {}

std::optional<std::string> TerminalKeys::TakeKey() {
  return decoder_.Next(KeyDecoder::Clock::now());
}

void TerminalKeys::WaitForKey() {
  display_.Flush();
  // At the deadline there is nothing to read: the next TakeKey, given the later time, settles the
  // incomplete sequence.
  if (loop_.WaitForInput(decoder_.Deadline())) Read();
}

void TerminalKeys::Read() {
  char bytes[4096];
  const ssize_t n = read(in_, bytes, sizeof bytes);
  if (n > 0) {
    decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), KeyDecoder::Clock::now());
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    EndProgram();  // the terminal is gone
  }
}

void TerminalKeys::OnSignal(int signal) {
  // Queued behind the keys already decoded, but ahead of bytes still pending.
  if (signal == SIGINT) decoder_.Inject(pc::Scan(0));  // Ctrl+Break: 0 0
}

void TerminalKeys::AwaitAnyKey() {
  // Drops what the kernel and the decoder hold, so that keys typed earlier do not end the wait.
  tcflush(in_, TCIFLUSH);
  decoder_.Clear();
  while (!loop_.WaitForInput(std::nullopt, EventLoop::WhileWaiting::kDropSignals)) {
  }
  // The key that ended the wait is thrown away as well.
  tcflush(in_, TCIFLUSH);
  decoder_.Clear();
}

}  // namespace morvel
