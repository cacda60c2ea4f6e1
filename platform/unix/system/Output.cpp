#include "platform/unix/system/Output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace morvel {
namespace {

constexpr std::size_t kBuffer = 1 << 16;

}  // namespace

void Output::Write(std::string_view bytes) {
  buffered_.append(bytes);
  if (buffered_.size() >= kBuffer) Send();
}

bool Output::Send(std::string_view bytes) {
  if (!buffered_.empty()) {
    WriteAll(buffered_);
    buffered_.clear();
  }
  if (!bytes.empty()) WriteAll(bytes);
  return !broken_;
}

bool Output::WriteAll(std::string_view bytes) {
  if (broken_) return false;
  // A signal may end the program in the middle of a frame: the terminal's parser drops a cut
  // sequence at the Esc that begins the string that gives the terminal back.
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out{fd_, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (n < 0 && errno != EINTR) {
      broken_ = true;  // EPIPE: nobody reads any more; ENOSPC, EIO: the output is lost
      if (errno != EPIPE) error_ = errno;
      break;
    }
  }
  return !broken_;
}

void Output::SendWithoutWaiting(std::string_view bytes) const { WriteWithoutWaiting(fd_, bytes); }

void WriteWithoutWaiting(int fd, std::string_view bytes) {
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

}  // namespace morvel
