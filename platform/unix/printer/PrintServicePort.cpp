#include "platform/unix/printer/PrintServicePort.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unix/printer/PrintHelperProtocol.h"
#include "runtime/ErrorNumbers.h"

namespace morvel {
namespace {

// Where the helper is: where it is installed relative to the program, or beside the program
// in the build tree. Never looked up in PATH.
std::vector<std::string> HelperPaths() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  const std::string directory = program.substr(0, program.find_last_of('/'));
  return {directory + "/" MORVEL_HELPER_DIR "/" + print_helper::kProgram,
          directory + "/" + print_helper::kProgram};
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child, where the helper could not be started: `reply` (an error's number) and the
// reason, as the helper would send them, and the end with `status`. Nothing here allocates.
[[noreturn]] void CannotRun(unsigned char reply, int status, const char* reason, int cause) {
  constexpr int kLongest = print_helper::kLongestReason;
  char words[kLongest + 1];
  const int length = std::snprintf(words, sizeof words, "%s%s%s", reason, cause != 0 ? ": " : "",
                                   cause != 0 ? strerror(cause) : "");
  char out[1 + kLongest];
  const std::size_t size = print_helper::EncodeError(
      reply, std::string_view(words, static_cast<std::size_t>(std::clamp(length, 0, kLongest))),
      out);
  [[maybe_unused]] const auto written = write(1, out, size);
  _exit(status);
}

// The helper's side of the pipes, moved to its descriptors 0 and 1; its standard error on
// /dev/null, never the viewer's terminal; every handler the default, every signal let through;
// a process group of its own, so that the terminal's signals are not its.
[[noreturn]] void RunHelper(int input, int replies, const std::vector<std::string>& paths,
                            const std::string& queue, const char* title) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setpgid(0, 0);
  // Out of the way of the numbers they go to, then into place.
  const int in = fcntl(input, F_DUPFD_CLOEXEC, 3), out = fcntl(replies, F_DUPFD_CLOEXEC, 3);
  if (out < 0 || dup2(out, 1) != 1) _exit(kOutOfMemory);  // not even a word can be said
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || null < 0 || dup2(in, 0) != 0 || dup2(null, 2) != 2) {
    CannotRun(kOutOfMemory, kOutOfMemory, "cannot start the print helper", errno);
  }
  char* argv[] = {nullptr, const_cast<char*>(queue.c_str()), const_cast<char*>(title), nullptr};
  int cause = ENOENT;
  for (const std::string& path : paths) {
    argv[0] = const_cast<char*>(path.c_str());
    execv(argv[0], argv);
    if (errno != ENOENT) cause = errno;
  }
  // No helper: printing through the print service is not built, so it names no destination.
  if (cause == ENOENT) {
    CannotRun(queue.empty() ? int{print_helper::kNoDestination} : int{kDeviceUnavailable},
              kDeviceUnavailable, "printing through the print service is not built in", 0);
  }
  CannotRun(kOutOfMemory, kOutOfMemory, "cannot start the print helper", cause);
}

// Why a helper that ended without a word ended.
std::string EndedReason(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("the print helper was ended by a signal: ") + strsignal(WTERMSIG(status));
  }
  return "the print helper ended before it handed the print over";
}

}  // namespace

int PrintServicePort::Open() {
  const int error = Start();
  // No default destination, for a printer chosen for the user: another prints, and nothing
  // failed.
  if (NoneChosen() && whenNone_ == WhenNone::kQuiet) return error;
  return failures_.Result(error);
}

const std::string& PrintServicePort::WhyNone() const {
  static const std::string kFound;
  return whyNone_ ? *whyNone_ : kFound;
}

int PrintServicePort::WriteByte(std::uint8_t byte) {
  // A print's first byte: a helper that has gone or failed since the last print is replaced.
  if (!printing_ && (!Running() || Next(Clock::now()).kind != Reply::kNothing)) {
    if (const int error = Start()) return failures_.Result(error);
  }
  printing_ = true;
  unsigned char sent[2];
  const std::size_t length = print_helper::EncodeByte(byte, sent);
  return failures_.Result(Send(sent, length));
}

void PrintServicePort::EndPrint(int error) {
  if (Running() && printing_) {
    printing_ = false;
    unsigned char word[2];
    print_helper::EncodeWord(error == 0 ? print_helper::kPrintComplete : print_helper::kPrintCut,
                             word);
    const int sent = Send(word, sizeof word);
    // A print cut short has been reported by what cut it; a whole one fails only here.
    if (error == 0) failures_.Result(sent != 0 ? sent : AwaitReady("take the print"));
  }
  printing_ = false;
  failures_.PrintEnded(error);
}

void PrintServicePort::Close() {
  if (printing_) failures_.PrintFailed("the print was cut short by the viewer's end");
  // Its input ends: it drops a print not ended, and ends.
  Stop(deadline_);
}

int PrintServicePort::Start() {
  Stop(std::chrono::milliseconds(0));  // a helper that is still there, but of no use
  failures_.ClearReason();
  whyNone_.reset();
  const std::vector<std::string> paths =
      helper_.empty() ? HelperPaths() : std::vector<std::string>{helper_};
  int input[2] = {-1, -1}, replies[2] = {-1, -1};
  const auto cannotStart = [] {
    return std::string("cannot start the print helper: ") + std::strerror(errno);
  };
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
    failures_.SetReason(cannotStart());
    for (int fd : {input[0], input[1], replies[0], replies[1]}) {
      if (fd >= 0) close(fd);
    }
    return kOutOfMemory;
  }
  // No handler of the viewer's may run in the child between fork and exec.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) RunHelper(input[0], replies[1], paths, queue_, title_);
  const int forkError = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(input[0]);
  close(replies[1]);
  if (pid < 0) {
    errno = forkError;
    failures_.SetReason(cannotStart());
    close(input[1]);
    close(replies[0]);
    return kOutOfMemory;
  }
  pid_ = pid;
  setpgid(pid_, pid_);  // as the helper does itself: its group is there before either goes on
  input_ = input[1];
  replies_ = replies[0];
  printing_ = false;
  // Neither side may block the viewer: every wait is a poll with the time left.
  for (int fd : {input_, replies_}) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
      return Failed(kOutOfMemory, cannotStart());
    }
  }
  return AwaitReady("open the queue");
}

int PrintServicePort::AwaitReady(const char* what) {
  const Reply reply = Next(Clock::now() + deadline_);
  if (reply.kind == Reply::kNothing) {
    return Failed(kDeviceTimeout, std::string("the print service did not ") + what + " within " +
                                      Duration(deadline_));
  }
  if (reply.kind == Reply::kEnded) return reply.value;
  if (reply.value != print_helper::kReady) return HelperFailed(reply.value);
  return 0;
}

int PrintServicePort::Send(const unsigned char* bytes, std::size_t length) {
  const auto deadline = Clock::now() + deadline_;
  for (;;) {
    const ssize_t n = write(input_, bytes, length);
    if (n == static_cast<ssize_t>(length)) return 0;
    if (n > 0) {  // a pipe takes a write this small whole or not at all; still, the rest
      bytes += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      // EPIPE: it has gone, maybe with a word of why.
      const std::string reason =
          errno == EPIPE ? "the print helper ended before it took the print"
                         : std::string("cannot write to the print helper: ") + std::strerror(errno);
      const Reply reply = errno == EPIPE ? Next(Clock::now()) : Reply{};
      if (reply.kind == Reply::kEnded) return reply.value;
      if (reply.kind == Reply::kByte) return HelperFailed(reply.value);
      return Failed(kDeviceUnavailable, reason);
    }
    // The helper takes nothing: wait for room or for its reply, up to the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return Failed(kDeviceTimeout, "the print service took nothing within " + Duration(deadline_));
    }
    pollfd fds[2] = {{input_, POLLOUT, 0}, {replies_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;  // EINTR: the time left
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      // Nothing is asked of it while it takes a print: whatever it says now is a failure.
      const Reply reply = Next(Clock::now());
      if (reply.kind == Reply::kEnded) return reply.value;
      if (reply.kind == Reply::kByte) return HelperFailed(reply.value);
    }
  }
}

PrintServicePort::Reply PrintServicePort::Next(Clock::time_point deadline) {
  if (replies_ < 0) return {Reply::kEnded, kDeviceUnavailable};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd replies{replies_, POLLIN, 0};
    const int ready = poll(&replies, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready == 0 || (ready < 0 && left.count() <= 0)) return {};
    if (ready < 0) continue;  // EINTR (a signal), or no memory for now: the time left
    unsigned char byte = 0;
    const ssize_t n = read(replies_, &byte, 1);
    if (n == 1) return {Reply::kByte, byte};
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // It has closed its replies, or they cannot be read: either way it is no use any more.
    if (n < 0) {
      failures_.SetReasonIfNone(std::string("cannot read the print helper's answer: ") +
                                std::strerror(errno));
    }
    const int status = Stop(std::chrono::milliseconds(1000));
    failures_.SetReasonIfNone(EndedReason(status));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return {Reply::kEnded, code != 0 ? code : kDeviceUnavailable};
  }
}

int PrintServicePort::HelperFailed(int error) {
  // The words come in the same write as the number: they are there, or there are none.
  char words[256];
  ssize_t n = -1;
  while ((n = read(replies_, words, sizeof words)) < 0 && errno == EINTR) {
  }
  std::string reason(words, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (error == print_helper::kReady) {  // ready, unasked: it does not follow the protocol
    reason = "the print helper answered out of turn";
    error = kDeviceUnavailable;
  }
  if (error == print_helper::kNoDestination) {
    whyNone_ = reason;
    error = kDeviceUnavailable;
  }
  failures_.SetReason(reason.empty() ? "the print service failed" : std::move(reason));
  Stop(std::chrono::milliseconds(1000));  // it ends after its error
  return error;
}

int PrintServicePort::Failed(int error, std::string reason) {
  failures_.SetReasonIfNone(std::move(reason));
  Stop(std::chrono::milliseconds(0));
  return error;
}

int PrintServicePort::Stop(std::chrono::milliseconds grace) {
  CloseFd(input_);  // its input ends: it ends by itself
  int status = 0;
  if (Running()) {
    const auto end = Clock::now() + grace;
    bool killed = false;
    for (;;) {
      const pid_t ended = waitpid(pid_, &status, killed ? 0 : WNOHANG);
      if (ended == pid_) break;
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0 && killed) break;  // not ours to reap any more
      if (ended < 0 || Clock::now() >= end) {
        // Its process group: the helper, and whatever it may have started.
        if (kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
        killed = true;
        continue;
      }
      poll(nullptr, 0, 5);
    }
    pid_ = -1;
  }
  CloseFd(replies_);
  printing_ = false;
  return status;
}

}  // namespace morvel
