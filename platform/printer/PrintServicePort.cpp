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

}  // namespace

int PrintServicePort::Open() {
  const std::vector<std::string> paths = HelperPaths();
  int input[2], answers[2];
  if (pipe2(input, O_CLOEXEC) != 0) return kOutOfMemory;
  if (pipe2(answers, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return kOutOfMemory;
  }
  std::vector<char*> argv = {nullptr, const_cast<char*>(queue_.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    dup2(answers[1], 1);
    for (const std::string& path : paths) {
      argv[0] = const_cast<char*>(path.c_str());
      execv(argv[0], argv.data());
    }
    _exit(kDeviceUnavailable);  // no helper: printing through the print service is not built
  }
  close(input[0]);
  close(answers[1]);
  if (pid < 0) {
    close(input[1]);
    close(answers[0]);
    return kOutOfMemory;
  }
  helper_ = pid;
  input_ = input[1];
  answers_ = answers[0];
  fcntl(input_, F_SETFL, fcntl(input_, F_GETFL) | O_NONBLOCK);
  const int answer = Answer(static_cast<int>(deadline_.count()));
  if (answer == -1) return Failed(kDeviceTimeout);  // no word from the helper in time
  if (answer != 0) return Failed(answer);
  return 0;
}

int PrintServicePort::WriteByte(std::uint8_t byte) {
  if (helper_ < 0) return kDeviceUnavailable;
  if (const int error = Answer(0); error > 0) return Failed(error);
  for (;;) {
    const ssize_t n = write(input_, &byte, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Failed(kDeviceUnavailable);  // EPIPE: it has gone
    // The helper takes nothing: wait for room or for its answer, up to the deadline.
    pollfd fds[2] = {{input_, POLLOUT, 0}, {answers_, POLLIN, 0}};
    const int ready = poll(fds, 2, static_cast<int>(deadline_.count()));
    if (ready == 0) return Failed(kDeviceTimeout);
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const int error = Answer(0);
      return Failed(error > 0 ? error : kDeviceUnavailable);
    }
  }
}

int PrintServicePort::Answer(int timeoutMs) {
  pollfd answers{answers_, POLLIN, 0};
  const int ready = poll(&answers, 1, timeoutMs);
  if (ready == 0) return timeoutMs > 0 ? -1 : 0;
  if (ready < 0) return 0;
  unsigned char byte = 0;
  const ssize_t n = read(answers_, &byte, 1);
  if (n == 1) return byte;
  // The helper has ended: its exit status says why.
  int status = 0;
  if (waitpid(helper_, &status, 0) == helper_) {
    helper_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
  }
  return kDeviceUnavailable;
}

int PrintServicePort::Failed(int error) {
  if (helper_ > 0) {
    kill(helper_, SIGKILL);
    waitpid(helper_, nullptr, 0);
  }
  helper_ = -1;
  CloseFd(input_);
  CloseFd(answers_);
  return error;
}

void PrintServicePort::Close() {
  if (helper_ < 0 && input_ < 0) return;
  CloseFd(input_);  // the helper hands the job over and ends
  // Its answers, up to the deadline, until it has ended; a late error changes nothing now.
  const auto deadline = std::chrono::steady_clock::now() + deadline_;
  while (helper_ > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || Answer(static_cast<int>(left.count())) == -1) break;
  }
  Failed(0);  // ends it by its pid if it is still there
}

}  // namespace morvel
