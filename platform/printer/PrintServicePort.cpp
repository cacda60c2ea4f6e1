#include "platform/printer/PrintServicePort.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/printer/PrintHelperProtocol.h"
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

// The helper's side of the pipes, moved to its descriptors 0 and 1; its standard error on
// /dev/null, never the viewer's terminal; every handler the default, every signal let through;
// a process group of its own, so that the terminal's signals are not its.
[[noreturn]] void RunHelper(int input, int answers, const std::vector<std::string>& paths,
                            const std::string& queue, const std::string& title) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setpgid(0, 0);
  // Out of the way of the numbers they go to, then into place.
  const int in = fcntl(input, F_DUPFD_CLOEXEC, 3), out = fcntl(answers, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || out < 0 || null < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1 ||
      dup2(null, 2) != 2) {
    _exit(kOutOfMemory);
  }
  std::vector<char*> argv = {nullptr, const_cast<char*>(queue.c_str()),
                             const_cast<char*>(title.c_str()), nullptr};
  for (const std::string& path : paths) {
    argv[0] = const_cast<char*>(path.c_str());
    execv(argv[0], argv.data());
  }
  _exit(kDeviceUnavailable);  // no helper: printing through the print service is not built
}

}  // namespace

int PrintServicePort::Open() { return Start(); }

int PrintServicePort::Start() {
  Failed(0);  // a helper of an earlier print that is still there goes
  const std::vector<std::string> paths =
      helper_.empty() ? HelperPaths() : std::vector<std::string>{helper_};
  int input[2] = {-1, -1}, answers[2] = {-1, -1};
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    for (int fd : {input[0], input[1], answers[0], answers[1]}) {
      if (fd >= 0) close(fd);
    }
    return kOutOfMemory;
  }
  // No handler of the viewer's may run in the child between fork and exec.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  const pid_t pid = fork();
  if (pid == 0) RunHelper(input[0], answers[1], paths, queue_, title_);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(input[0]);
  close(answers[1]);
  if (pid < 0) {
    close(input[1]);
    close(answers[0]);
    return kOutOfMemory;
  }
  pid_ = pid;
  input_ = input[1];
  answers_ = answers[0];
  printing_ = false;
  const int flags = fcntl(input_, F_GETFL);
  if (flags < 0 || fcntl(input_, F_SETFL, flags | O_NONBLOCK) != 0) return Failed(kOutOfMemory);
  const Answer answer = Next(Clock::now() + deadline_);
  if (answer.kind == Answer::kNothing) return Failed(kDeviceTimeout);  // no word in time
  if (answer.kind == Answer::kEnded) return Failed(answer.value);
  if (answer.value != print_helper::kReady) return Failed(answer.value);
  return 0;
}

int PrintServicePort::WriteByte(std::uint8_t byte) {
  // A print's first byte: a helper that has gone or failed since is replaced by a new one.
  if (!printing_) {
    const Answer answer = Running() ? Next(Clock::now()) : Answer{Answer::kEnded, 0};
    if (answer.kind != Answer::kNothing) {
      if (const int error = Start()) return error;
    }
  } else if (!Running()) {
    return kDeviceUnavailable;
  } else if (const Answer answer = Next(Clock::now()); answer.kind != Answer::kNothing) {
    return Failed(ErrorOf(answer));
  }
  printing_ = true;
  const unsigned char escaped[2] = {byte, byte};
  return Send(escaped, byte == print_helper::kEscape ? 2 : 1);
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
    if (n < 0 && errno != EAGAIN) return Failed(kDeviceUnavailable);  // EPIPE: it has gone
    // The helper takes nothing: wait for room or for its answer, up to the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Failed(kDeviceTimeout);
    pollfd fds[2] = {{input_, POLLOUT, 0}, {answers_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;  // EINTR: the time left
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) return Failed(ErrorOf(Next(Clock::now())));
  }
}

int PrintServicePort::ErrorOf(const Answer& answer) {
  return answer.kind != Answer::kNothing && answer.value != 0 ? answer.value : kDeviceUnavailable;
}

void PrintServicePort::OnIdle() {
  if (!printing_) return;
  printing_ = false;
  if (!Running()) return;
  const unsigned char word[2] = {print_helper::kEscape, print_helper::kPrintComplete};
  Send(word, sizeof word);  // where the helper fails now, so does the print, silently
}

PrintServicePort::Answer PrintServicePort::Next(Clock::time_point deadline) {
  if (answers_ < 0) return {Answer::kEnded, kDeviceUnavailable};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd answers{answers_, POLLIN, 0};
    const int ready = poll(&answers, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;  // a signal: wait on for the time left
    if (ready <= 0) return {};
    unsigned char byte = 0;
    const ssize_t n = read(answers_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1) return {Answer::kByte, byte};
    // The helper has ended: its exit status says why.
    int status = 0;
    pid_t ended = -1;
    while ((ended = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (ended == pid_) pid_ = -1;
    const int code = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return {Answer::kEnded, code != 0 ? code : kDeviceUnavailable};
  }
}

int PrintServicePort::Failed(int error) {
  if (Running()) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  CloseFd(input_);
  CloseFd(answers_);
  printing_ = false;
  return error;
}

void PrintServicePort::Close() {
  if (!Running() && input_ < 0) return;
  OnIdle();         // what was sent is a whole print: the viewer's normal end
  CloseFd(input_);  // the helper hands the job over and ends
  // Its answers, up to the deadline, until it has ended; a late error changes nothing now.
  const auto deadline = Clock::now() + deadline_;
  while (Running() && Next(deadline).kind != Answer::kNothing) {
  }
  Failed(0);  // ends it by its pid if it is still there
}

}  // namespace morvel
