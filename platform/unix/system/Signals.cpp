#include "platform/unix/system/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/unix/system/Output.h"

namespace morvel {
namespace {

// Set before the handlers that read them are installed, and never again.
int wakePipe[2] = {-1, -1};
std::atomic<const SignalRestore*> installed{nullptr};

void RestoreInstalled() {
  if (const SignalRestore* restore = installed.load()) restore->RestoreNow();
}

void OnWake(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] auto written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

void OnEnding(int signal) {
  RestoreInstalled();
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

// Every signal whose default action ends the process, but SIGINT (Ctrl+Break, a key), SIGPIPE
// (ignored) and SIGKILL and SIGSTOP, which no handler sees.
std::vector<int> EndingSignals() {
  std::vector<int> list = {SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                           SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                           SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) list.push_back(signal);
  return list;
}

}  // namespace

void signals::Install(const SignalRestore& restore) {
  installed = &restore;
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

void signals::Terminate() {
  RestoreInstalled();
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

int signals::WakeFd() { return wakePipe[0]; }

std::vector<int> signals::TakePending() {
  std::vector<int> pending;
  char bytes[64];
  for (;;) {
    const ssize_t n = read(wakePipe[0], bytes, sizeof bytes);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) pending.push_back(static_cast<unsigned char>(bytes[i]));
  }
  return pending;
}

void SignalRestore::Set(SavedTermios& slot, int fd, const termios* saved) {
  slot.fd = -1;  // a handler that runs while this changes restores nothing
  if (saved == nullptr) return;
  slot.settings = *saved;
  slot.fd = fd;
}

void SignalRestore::SetBytes(std::string_view bytes, int fd) {
  length_ = 0;  // a handler that runs while this changes writes nothing
  bytes_ = bytes.data();
  fd_ = fd;
  length_ = bytes.size();
}

void SignalRestore::SetTerminal(int fd, const termios* saved) { Set(terminal_, fd, saved); }

void SignalRestore::SetPrinter(int fd, const termios* saved) { Set(printer_, fd, saved); }

void SignalRestore::RestoreNow() const {
  // The settings first: they take effect at once, whatever the terminal's output is doing. The
  // printer's before the terminal's: where the printer is the viewer's own terminal, its saved
  // settings are the program's, and the user's must come last.
  for (const SavedTermios* slot : {&printer_, &terminal_}) {
    if (const int fd = slot->fd; fd >= 0) {
      for (int attempt = 0;
           attempt < 8 && tcsetattr(fd, TCSANOW, &slot->settings) != 0 && errno == EINTR;
           ++attempt) {
      }
    }
  }
  const int fd = fd_;
  const std::size_t length = length_;
  const char* bytes = bytes_;
  if (length == 0 || fd < 0 || bytes == nullptr) return;
  // Then the bytes: a terminal that has stopped reading must not keep the process from ending.
  WriteWithoutWaiting(fd, std::string_view(bytes, length));
}

void signals::StopSelf() {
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
