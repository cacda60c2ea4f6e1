#include "platform/unix/printer/DevicePort.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "runtime/ErrorNumbers.h"

namespace morvel {
namespace {

volatile std::sig_atomic_t deadlinePassed = 0;

void OnDeadline(int) { deadlinePassed = 1; }

// SIGALRM without SA_RESTART, for one write: a write cut off by the deadline returns EINTR.
// Outside it, SIGALRM keeps the handler that gives the terminal back and ends the program.
struct sigaction InstallDeadline() {
  struct sigaction action {
  }, previous{};
  action.sa_handler = OnDeadline;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGALRM, &action, &previous);
  return previous;
}

void SetTimer(std::chrono::milliseconds after) {
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1000 * 1000);
  setitimer(ITIMER_REAL, &timer, nullptr);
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

int DevicePort::Open() { return failures_.Told(OpenDevice()); }

int DevicePort::WriteByte(std::uint8_t byte) { return failures_.Told(Write(byte)); }

int DevicePort::OpenDevice() {
  // O_NONBLOCK keeps a FIFO without a reader or a serial line without carrier from hanging here.
  int fd = -1;
  while ((fd = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) < 0 &&
         errno == EINTR) {
  }
  if (fd < 0) {
    failures_.Because(std::strerror(errno));
    return OpenError(errno);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
    close(fd);
    failures_.Because("not a printer device");
    return kDeviceUnavailable;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A serial printer: no output processing, so the kernel adds no CR to our LF.
  restoreTermios_ = false;
  if (isatty(fd) && tcgetattr(fd, &savedTermios_) == 0) {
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

int DevicePort::Write(std::uint8_t byte) {
  // A device that went away (unplugged, its line hung up) is opened again: it may be back.
  if (gone_) {
    Close();
    if (const int error = OpenDevice()) return error;
  }
  deadlinePassed = 0;
  const struct sigaction previous = InstallDeadline();
  SetTimer(deadline_);
  int error = 0;
  for (;;) {
    const ssize_t n = write(fd_, &byte, 1);
    if (n == 1) break;
    if (n == 0) {
      failures_.Because("the printer took no byte");
      error = kDeviceUnavailable;
      break;
    }
    if (errno == EINTR && !deadlinePassed) continue;  // another signal: the same byte again
    if (errno == EAGAIN && !deadlinePassed) {
      // The device says it would block (it was left non-blocking by someone): wait for room,
      // until the deadline's signal cuts the wait.
      pollfd room{fd_, POLLOUT, 0};
      poll(&room, 1, -1);
      continue;
    }
    const int failure = errno == EINTR || errno == EAGAIN ? ETIMEDOUT : errno;
    // These say the descriptor will never work again; a printer not ready keeps its own.
    gone_ = failure == EIO || failure == ENODEV || failure == ENXIO || failure == EPIPE ||
            failure == EBADF;
    error = FailedWrite(failure);
    break;
  }
  SetTimer(std::chrono::milliseconds(0));
  sigaction(SIGALRM, &previous, nullptr);
  return error;
}

int DevicePort::FailedWrite(int error) {
  failures_.Because(std::strerror(error));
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
  if (error != EIO) failures_.Because("the printer took no byte within " + Duration(deadline_));
  int status = 0;
  if (ioctl(fd_, LPGETSTATUS, &status) != 0) {
    return error == ETIMEDOUT || error == EAGAIN ? kDeviceTimeout : kDeviceUnavailable;
  }
  if (status & LP_POUTPA) {
    failures_.Because("the printer is out of paper");
    return kOutOfPaper;
  }
  if (!(status & LP_PSELECD)) {
    failures_.Because("the printer is off-line");
    return kDeviceTimeout;
  }
  if (!(status & LP_PERRORP)) {
    failures_.Because("the printer reports a fault");
    return kDeviceFault;
  }
  return error == EIO ? kDeviceIoError : kDeviceTimeout;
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
