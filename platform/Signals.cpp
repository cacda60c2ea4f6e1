#include "platform/Signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace morvel {
namespace {

// Everything the handlers touch is set up before they can run and read only by them.
int wakePipe[2] = {-1, -1};
char restoreBytes[512];
std::size_t restoreLength = 0;
int restoreFd = -1;
termios savedTermios{};
int termiosFd = -1;

void OnWake(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] auto written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

void OnFatal(int signal) {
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

}  // namespace

void Signals::Install() {
  if (wakePipe[0] < 0) {
    if (pipe(wakePipe) == 0) {
      for (int fd : wakePipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
  }
  for (int signal : {SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) Handle(signal, OnWake, SA_RESTART);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) Handle(signal, OnFatal, 0);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Handle(signal, OnFatal, SA_RESETHAND | SA_NODEFER);
  }
  std::signal(SIGPIPE, SIG_IGN);  // a closed output shows as EPIPE and ends the viewer cleanly
  std::set_terminate([] {
    RestoreTerminal();
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
  });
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
  if (bytes.size() > sizeof restoreBytes) bytes = {};
  restoreLength = 0;  // a handler that runs while this changes writes nothing
  restoreFd = outputFd;
  if (!bytes.empty()) std::memcpy(restoreBytes, bytes.data(), bytes.size());
  restoreLength = bytes.size();
}

void Signals::SetTermios(int fd, const termios* saved) {
  termiosFd = -1;
  if (saved == nullptr) return;
  savedTermios = *saved;
  termiosFd = fd;
}

void Signals::RestoreTerminal() {
  if (restoreLength > 0 && restoreFd >= 0) {
    [[maybe_unused]] auto written = write(restoreFd, restoreBytes, restoreLength);
  }
  if (termiosFd >= 0) tcsetattr(termiosFd, TCSANOW, &savedTermios);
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
