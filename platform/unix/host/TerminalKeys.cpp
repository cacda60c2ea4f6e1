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

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A remote login's, where no multiplexer on this side waits for split sequences itself.
std::chrono::milliseconds EscWaitHere() {
  const bool overSsh =
      (IsSet("SSH_CONNECTION") || IsSet("SSH_TTY")) && !IsSet("TMUX") && !IsSet("STY");
  return EscWaitFor(std::getenv("ESCDELAY"), overSsh);
}

KeyDecoder::Options DecoderOptions(const Terminal& terminal, std::chrono::milliseconds escWait) {
  KeyDecoder::Options options;
  // The user's erase character is Backspace; none (stty erase undef) leaves the DEL byte's.
  if (const termios* saved = terminal.Saved(); saved && saved->c_cc[VERASE] != _POSIX_VDISABLE) {
    options.erase = saved->c_cc[VERASE];
  }
  options.utf8 = terminal.Description().strings.utf8;
  options.escDelay = escWait;
  options.keyStrings = terminal.Description().keys;
  return options;
}

}  // namespace

TerminalKeys::TerminalKeys(int in, Terminal& terminal, Display& display, EventLoop& loop)
    : in_(in),
      terminal_(terminal),
      display_(display),
      loop_(loop),
      decoder_(DecoderOptions(terminal, EscWaitHere())) {}

std::optional<std::string> TerminalKeys::TakeKey() {
  std::optional<std::string> key;
  for (;;) {
    key = decoder_.Next(KeyDecoder::Clock::now(), terminal_.Keyboard().EscHeldUntil());
    // The terminal's answers found with it, before anything else is asked of the decoder.
    while (const auto answer = decoder_.NextAnswer()) display_.TerminalAnswered(*answer);
    // The suspend key that the keyboard protocol reports as a key, not the line as a signal.
    if (!key || !suspendKey_ || *key != std::string(1, static_cast<char>(*suspendKey_))) break;
    kill(0, SIGTSTP);
  }
  return key;
}

void TerminalKeys::WaitForKey() {
  display_.Flush();
  if (loop_.WaitForInput(decoder_.Deadline(terminal_.Keyboard().EscHeldUntil()))) Read();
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
  terminal_.DropAwaitedAnswers();  // an answer is no key
  tcflush(in_, TCIFLUSH);
  decoder_.Clear();
  while (!loop_.WaitForInput(std::nullopt, EventLoop::WhileWaiting::kDropSignals)) {
  }
  tcflush(in_, TCIFLUSH);
  decoder_.Clear();
}

}  // namespace morvel
