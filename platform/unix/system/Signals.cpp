#include "platform/unix/system/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace morvel {
namespace {

// Everything the handlers touch is set up before they can run and read only by them; the
// program changes it in an order that leaves the handlers something whole at every step.
int wakePipe[2] = {-1, -1};
// What they write: the give-back bytes, which the terminal keeps unchanged for its whole life.
std::atomic<const char*> restoreBytes{nullptr};
std::atomic<std::size_t> restoreLength{0};
std::atomic<int> restoreFd{-1};
static_assert(std::atomic<const char*>::is_always_lock_free &&
              std::atomic<std::size_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

struct SavedTermios {
  termios settings{};
  std::atomic<int> fd{-1};
};
SavedTermios terminal, printer;

void Set(SavedTermios& slot, int fd, const termios* saved) {
  slot.fd = -1;  // a handler that runs while this changes restores nothing
  if (saved == nullptr) return;
  slot.settings = *saved;
  slot.fd = fd;
}

void OnWake(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] auto written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

void OnEnding(int signal) {
  Signals::RestoreTerminal();
  std::signal(signal, SIG_DFL);
  raise(signal);  // delivered as soon as this handler returns, with the default action
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// The signals raised by a fault in the program itself.
bool IsCrash(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
         signal == SIGABRT || signal == SIGTRAP || signal == SIGSYS;
}

}  // namespace

const std::vector<int>& Signals::EndingSignals() {
  // Every signal whose default action ends the process, but SIGINT (Ctrl+Break, a key), SIGPIPE
  // (ignored) and SIGKILL and SIGSTOP, which no handler sees.
  static const std::vector<int> signals = [] {
    std::vector<int> list = {SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                             SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) list.push_back(signal);
    return list;
  }();
  return signals;
}

void Signals::Install() {
  // Without the pipe, the signals the program answers in its own time go unanswered; the
  // rest works.
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
    wakePipe[0] = wakePipe[1] = -1;
  for (int signal : {SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) Handle(signal, OnWake, SA_RESTART);
  for (int signal : EndingSignals()) {
    Handle(signal, OnEnding, IsCrash(signal) ? SA_RESETHAND | SA_NODEFER : 0);
  }
  std::signal(SIGPIPE, SIG_IGN);  // a closed output shows as EPIPE and ends the viewer cleanly
}

void Signals::Terminate() {
  RestoreTerminal();
  // No exception at all: one could not even be made, for want of memory. Out of memory is
  // an end the program tells; anything else is a fault in it, which aborts.
  const std::exception_ptr exception = std::current_exception();
  bool outOfMemory = exception == nullptr;
  try {
    if (exception != nullptr) std::rethrow_exception(exception);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  } catch (...) {
  }
  if (outOfMemory) {
    constexpr char kLine[] = "morvel: out of memory\n";
    [[maybe_unused]] const auto written = write(2, kLine, sizeof kLine - 1);
    _exit(255);
  }
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

int Signals::WakeFd() { return wakePipe[0]; }

std::vector<int> Signals::TakePending() {
  std::vector<int> pending;
  char bytes[64];
  for (;;) {
    const ssize_t n = read(wakePipe[0], bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) pending.push_back(static_cast<unsigned char>(bytes[i]));
  }
  return pending;
}

void Signals::SetRestore(std::string_view bytes, int outputFd) {
  restoreLength = 0;  // a handler that runs while this changes writes nothing
  restoreBytes = bytes.data();
  restoreFd = outputFd;
  restoreLength = bytes.size();
}

void Signals::SetTermios(int fd, const termios* saved) { Set(terminal, fd, saved); }

void Signals::SetPrinterTermios(int fd, const termios* saved) { Set(printer, fd, saved); }

void Signals::RestoreTerminal() {
  // The settings first: they take effect at once, whatever the terminal's output is doing. The
  // printer's before the terminal's: where the printer is the viewer's own terminal, its saved
  // settings are the program's, and the user's must come last.
  for (const SavedTermios* slot : {&printer, &terminal}) {
    if (const int fd = slot->fd; fd >= 0) {
      for (int attempt = 0;
           attempt < 8 && tcsetattr(fd, TCSANOW, &slot->settings) != 0 && errno == EINTR;
           ++attempt) {
      }
    }
  }
  const int fd = restoreFd;
  const std::size_t length = restoreLength;
  const char* bytes = restoreBytes;
  if (length == 0 || fd < 0 || bytes == nullptr) return;
  // Then the bytes: a terminal that has stopped reading must not keep the process from ending.
  WriteNow(fd, std::string_view(bytes, length));
}

void Signals::WriteNow(int fd, std::string_view bytes) {
  // The flag is the shell's too, so it is put back.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  for (int attempt = 0; attempt < 64 && !bytes.empty(); ++attempt) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
}

void Signals::StopSelf() {
  // A session leader's process group is orphaned, and the kernel discards SIGTSTP there.
  if (getpgrp() == getsid(0)) {
    raise(SIGSTOP);
    return;
  }
  std::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  Handle(SIGTSTP, OnWake, SA_RESTART);
}

}  // namespace morvel
