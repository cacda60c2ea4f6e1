#include "platform/printer/PrintServicePort.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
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
  // No helper: printing through the print service is not built.
  constexpr char kNoHelper[] = "\x44printing through the print service is not built in";
  static_assert(kNoHelper[0] == kDeviceUnavailable);
  [[maybe_unused]] const auto written = write(1, kNoHelper, sizeof kNoHelper - 1);
  _exit(kDeviceUnavailable);
}

// Why a helper that ended without a word ended.
std::string EndedReason(int status) {
  if (WIFSIGNALED(status)) {
    return std::string("the print helper was ended by a signal: ") + strsignal(WTERMSIG(status));
  }
  return "the print helper ended before it handed the print over";
}

}  // namespace

int PrintServicePort::Open() { return Reported(Start()); }

int PrintServicePort::WriteByte(std::uint8_t byte) { return Reported(Write(byte)); }

int PrintServicePort::Reported(int error) {
  if (error != 0 && failures_ != nullptr) failures_->Failed(reason_);
  return error;
}

int PrintServicePort::Start() {
  // A helper of an earlier print that is still there goes, once it has said what it has.
  Hear(Clock::now());
  Failed(0, "the print helper was replaced before it handed the print over");
  reason_.clear();
  const std::vector<std::string> paths =
      helper_.empty() ? HelperPaths() : std::vector<std::string>{helper_};
  int input[2] = {-1, -1}, answers[2] = {-1, -1};
  const auto cannotStart = [] {
    return std::string("cannot start the print helper: ") + std::strerror(errno);
  };
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    reason_ = cannotStart();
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
    reason_ = cannotStart();
    close(input[1]);
    close(answers[0]);
    return kOutOfMemory;
  }
  pid_ = pid;
  input_ = input[1];
  answers_ = answers[0];
  printing_ = false;
  const int flags = fcntl(input_, F_GETFL);
  if (flags < 0 || fcntl(input_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return Failed(kOutOfMemory, cannotStart());
  }
  const Answer answer = Next(Clock::now() + deadline_);
  if (answer.kind == Answer::kNothing) {  // no word in time
    return Failed(kDeviceTimeout,
                  "the print service did not open the queue within " + Duration(deadline_));
  }
  if (answer.kind == Answer::kEnded) return Failed(answer.value);
  if (answer.value != print_helper::kReady) return Failed(answer.value);
  return 0;
}

int PrintServicePort::Write(std::uint8_t byte) {
  // A print's first byte: a helper that has gone or failed since is replaced by a new one.
  if (!printing_) {
    const Answer answer = Running() ? Next(Clock::now()) : Answer{Answer::kEnded, 0};
    if (answer.kind != Answer::kNothing) {
      if (const int error = Start()) return error;
    }
  } else if (!Running()) {
    return kDeviceUnavailable;  // reason_ says why it went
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
    if (n < 0 && errno != EAGAIN) {  // EPIPE: it has gone
      return Failed(kDeviceUnavailable, "the print helper ended before it took the print");
    }
    // The helper takes nothing: wait for room or for its answer, up to the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return Failed(kDeviceTimeout,
                    "the print service took nothing within " + Duration(deadline_));
    }
    pollfd fds[2] = {{input_, POLLOUT, 0}, {answers_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;  // EINTR: the time left
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      // An earlier print handed over is no answer to this byte; anything else is.
      if (const Answer answer = Next(Clock::now()); answer.kind != Answer::kNothing) {
        return Failed(ErrorOf(answer));
      }
    }
  }
}

int PrintServicePort::ErrorOf(const Answer& answer) {
  return answer.kind != Answer::kNothing && answer.value != 0 ? answer.value : kDeviceUnavailable;
}

void PrintServicePort::OnIdle() {
  if (!printing_) return;
  printing_ = false;
  if (!Running()) return;
  ++unconfirmed_;  // until the helper says it has handed it over
  const unsigned char word[2] = {print_helper::kEscape, print_helper::kPrintComplete};
  Send(word, sizeof word);  // where the helper fails now, so does the print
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
    if (n == 1 && byte == print_helper::kReady && unconfirmed_ > 0) {
      --unconfirmed_;  // the oldest print not yet handed over has been
      continue;
    }
    if (n == 1) {
      if (byte != print_helper::kReady) {
        ReadReason();
        LoseUnconfirmed();
      }
      return {Answer::kByte, byte};
    }
    // The helper has ended: its exit status says why.
    int status = 0;
    pid_t ended = -1;
    while ((ended = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (ended == pid_) pid_ = -1;
    if (reason_.empty()) reason_ = EndedReason(status);
    LoseUnconfirmed();
    const int code = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return {Answer::kEnded, code != 0 ? code : kDeviceUnavailable};
  }
}

void PrintServicePort::Hear(Clock::time_point deadline) {
  while (Running() && Next(deadline).kind != Answer::kNothing) {
  }
}

void PrintServicePort::ReadReason() {
  // The words come in the same write as the number: they are there, or there are none.
  char words[256];
  const ssize_t n = read(answers_, words, sizeof words);
  reason_.assign(words, n > 0 ? static_cast<std::size_t>(n) : 0);
  for (char& c : reason_) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';  // one line, no controls
  }
  if (reason_.empty()) reason_ = "the print service failed";
}

void PrintServicePort::LoseUnconfirmed() {
  for (; unconfirmed_ > 0; --unconfirmed_) {
    if (failures_ != nullptr) failures_->Failed(reason_);
  }
}

int PrintServicePort::Failed(int error, std::string reason) {
  if (!reason.empty() && reason_.empty()) reason_ = std::move(reason);
  if (Running()) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  LoseUnconfirmed();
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
  // Its answers, up to the deadline, until it has ended; a late error fails the prints it has
  // not handed over, and nothing else now.
  Hear(Clock::now() + deadline_);
  // Ends it by its pid if it is still there.
  Failed(0, "the print service did not take the print within " + Duration(deadline_));
}

}  // namespace morvel
