#include "platform/unix/printer/DevicePort.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "runtime/ErrorNumbers.h"

namespace morvel {
namespace {

volatile std::sig_atomic_t deadlinePassed = 0;
// What the port's own timer sends with its SIGALRM, to tell it from any other.
int deadlineTag;
// SIGALRM's handler from before a write: the one that gives the terminal back and ends the
// program.
struct sigaction beforeDeadline {};

// SIGALRM during one write: the port's timer cuts the write off (without SA_RESTART it returns
// EINTR); any other SIGALRM (kill, the process's alarm) goes on to the handler from before,
// as soon as this one returns.
void OnDeadline(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_TIMER && info->si_value.sival_ptr == &deadlineTag) {
    deadlinePassed = 1;
    return;
  }
  sigaction(signal, &beforeDeadline, nullptr);
  raise(signal);  // held until this handler returns
}

void InstallDeadline() {
  struct sigaction action {};
  action.sa_sigaction = OnDeadline;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGALRM, &action, &beforeDeadline);
}

void RemoveDeadline() { sigaction(SIGALRM, &beforeDeadline, nullptr); }

// The port's own timer, made at its first use: SIGALRM with the tag when it expires.
class DeadlineTimer {
 public:
  // Armed to expire `after` from now; false where it cannot be (errno says why).
  bool Arm(std::chrono::milliseconds after) {
    if (!made_) {
      sigevent event{};
      event.sigev_notify = SIGEV_SIGNAL;
      event.sigev_signo = SIGALRM;
      event.sigev_value.sival_ptr = &deadlineTag;
      made_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
      if (!made_) return false;
    }
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
    when.it_value.tv_nsec = static_cast<long>(after.count() % 1000 * 1000000);
    return timer_settime(timer_, 0, &when, nullptr) == 0;
  }
  // Never to expire. One that will not be stopped is deleted: its SIGALRM, after the write,
  // would end the program.
  void Disarm() {
    const itimerspec never{};
    if (timer_settime(timer_, 0, &never, nullptr) != 0) {
      timer_delete(timer_);
      made_ = false;
    }
  }

 private:
  timer_t timer_{};
  bool made_ = false;
};
DeadlineTimer deadlineTimer;

// Whether `fd` is the terminal the viewer draws on: the process's controlling terminal
// (/dev/tty names it), or the one standard input or output is.
bool IsViewersTerminal(int fd) {
  if (!isatty(fd)) return false;
  const pid_t session = tcgetsid(fd);
  if (session != -1 && session == getsid(0)) return true;
  struct stat printer {};
  if (fstat(fd, &printer) != 0) return false;
  for (int standard : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat stream {};
    if (isatty(standard) && fstat(standard, &stream) == 0 && stream.st_rdev == printer.st_rdev) {
      return true;
    }
  }
  return false;
}

int OpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY: return kPermissionDenied;
    case ENOMEM:
    case ENOBUFS: return kOutOfMemory;
    default: return kDeviceUnavailable;  // ENOENT, ENXIO, ENODEV, EISDIR and the like
  }
}

}  // namespace

int DevicePort::Open() { return print_.Failures().Result(OpenDevice()); }

int DevicePort::WriteByte(std::uint8_t byte) { return print_.Failures().Result(Write(byte)); }

int DevicePort::OpenDevice() {
  // O_NONBLOCK keeps a FIFO without a reader or a serial line without carrier from hanging here.
  int fd = -1;
  while ((fd = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) < 0 &&
         errno == EINTR) {
  }
  if (fd < 0) {
    print_.Failures().SetReason(std::strerror(errno));
    return OpenError(errno);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
    close(fd);
    print_.Failures().SetReason("not a printer device");
    return kDeviceUnavailable;
  }
  // Blocking from here on: each write waits for the printer, up to the deadline's signal.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    print_.Failures().SetReason(std::string("cannot wait for the printer: ") +
                                std::strerror(errno));
    close(fd);
    return kDeviceIoError;
  }
  // A serial printer: no output processing, so the kernel adds no CR to our LF. Not the
  // viewer's own terminal, whose line the screen is drawn for: its CR LF stay as they are.
  restoreTermios_ = false;
  print_.SetOnScreen(IsViewersTerminal(fd));
  if (!print_.OnScreen() && isatty(fd) && tcgetattr(fd, &savedTermios_) == 0) {
    termios raw = savedTermios_;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    restoreTermios_ = tcsetattr(fd, TCSANOW, &raw) == 0;
    // A signal that ends the program puts the line's settings back too.
    if (restoreTermios_) restore_.SetPrinter(fd, &savedTermios_);
  }
  fd_ = fd;
  gone_ = false;
  return 0;
}

void DevicePort::EndPrint(int error) { print_.End(error); }

int DevicePort::Write(std::uint8_t byte) {
  // A device that went away (unplugged, its line hung up) is opened again: it may be back.
  if (gone_) {
    Close();
    if (const int error = OpenDevice()) return error;
  }
  const std::chrono::milliseconds wait = print_.Deadlines().NextByte();
  if (wait.count() == 0) {
    print_.Failures().SetReason(print_.Deadlines().Missed());
    return kDeviceTimeout;
  }
  deadlinePassed = 0;
  InstallDeadline();
  if (!deadlineTimer.Arm(wait)) {
    print_.Failures().SetReason(std::string("cannot keep the printer's deadline: ") +
                                std::strerror(errno));
    RemoveDeadline();
    return kDeviceIoError;
  }
  const int failure = WriteBeforeDeadline(byte);
  deadlineTimer.Disarm();
  RemoveDeadline();
  if (failure != 0) return FailedWrite(failure);
  print_.ByteTaken();
  return 0;
}

int DevicePort::WriteBeforeDeadline(std::uint8_t byte) {
  for (;;) {
    const ssize_t n = write(fd_, &byte, 1);
    if (n == 1) return 0;
    if (n == 0) return kTookNothing;
    if (errno == EINTR && !deadlinePassed) continue;  // another signal: the same byte again
    if (errno == EAGAIN && !deadlinePassed) {
      // The descriptor is blocking, but a driver may still say it would block: wait for room,
      // until the deadline's signal cuts the wait, and try the byte again.
      pollfd room{fd_, POLLOUT, 0};
      poll(&room, 1, -1);
      continue;
    }
    return errno == EINTR || errno == EAGAIN ? ETIMEDOUT : errno;
  }
}

int DevicePort::FailedWrite(int error) {
  if (error == kTookNothing) {
    print_.Failures().SetReason("the printer took no byte");
    return kDeviceUnavailable;
  }
  if (error == ETIMEDOUT && print_.Deadlines().PrintDeadlineNearer()) {
    print_.Failures().SetReason(print_.Deadlines().Missed());
    return kDeviceTimeout;
  }
  // These say the descriptor will never work again; a printer not ready keeps its own.
  gone_ = error == EIO || error == ENODEV || error == ENXIO || error == EPIPE || error == EBADF;
  print_.Failures().SetReason(std::strerror(error));
  switch (error) {
    case ENOSPC: return kOutOfPaper;
    case ENODEV:
    case ENXIO:
    case EPIPE:
    case EBADF:
    case EINVAL: return kDeviceUnavailable;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOMEM:
    case ENOBUFS: return kOutOfMemory;
    case EIO:
    case EAGAIN:
    case ETIMEDOUT: break;
    default: return kDeviceIoError;
  }
  // A printer that took nothing in time is not ready, whether or not it reports a status.
  if (error != EIO) print_.Failures().SetReason(print_.Deadlines().Missed());
  int status = 0;
  if (ioctl(fd_, LPGETSTATUS, &status) != 0) {
    return error == ETIMEDOUT || error == EAGAIN ? kDeviceTimeout : kDeviceUnavailable;
  }
  if (const auto trouble = TroubleInStatus(status)) {
    print_.Failures().SetReason(trouble->reason);
    return trouble->error;
  }
  return error == EIO ? kDeviceIoError : kDeviceTimeout;
}

std::optional<PrinterTrouble> TroubleInStatus(int status) {
  if (status & LP_POUTPA) return PrinterTrouble{kOutOfPaper, "the printer is out of paper"};
  if (!(status & LP_PSELECD)) return PrinterTrouble{kDeviceTimeout, "the printer is off-line"};
  if (!(status & LP_PERRORP)) return PrinterTrouble{kDeviceFault, "the printer reports a fault"};
  return std::nullopt;
}

void DevicePort::Close() {
  if (fd_ < 0) return;
  if (restoreTermios_) {
    tcsetattr(fd_, TCSANOW, &savedTermios_);
    restore_.SetPrinter(-1, nullptr);
    restoreTermios_ = false;
  }
  close(fd_);
  fd_ = -1;
}

}  // namespace morvel
