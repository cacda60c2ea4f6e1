#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "tests/Spawn.h"

namespace morvel::test {

struct RedirectedRun {
  std::string output, errors;  // standard output and error, at most 4 MiB of each
  int status = -1;             // the wait status; -1: it did not end in time, and was killed
  double seconds = 0;
};

// Runs `program` with standard input, output and error on pipes: `input`, then the end of
// input (a program that stops reading gets no more). `prepare` runs in the child once its
// descriptors are set (to close one, or set a limit); a program that has not ended within
// `limit` is killed.
inline RedirectedRun RunRedirected(const std::string& program, const std::string& input,
                                   const std::map<std::string, std::string>& environment = {},
                                   const std::function<void()>& prepare = {},
                                   std::chrono::seconds limit = std::chrono::seconds(10)) {
  std::signal(SIGPIPE, SIG_IGN);  // a program that ends before it reads its input is no fault
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Spawn({program}, [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    if (prepare) prepare();
  });
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RedirectedRun run;
  std::size_t sent = 0;
  int toProgram = in[1];
  for (int fd : {toProgram, out[0], err[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  int status = 0;
  pid_t ended = 0;
  // Until it has ended and what it wrote is read (whatever it started may hold the pipes).
  for (bool last = false; !last;) {
    last = ended == pid;
    if (std::chrono::steady_clock::now() - start > limit) break;
    if (toProgram >= 0 && sent == input.size()) {
      close(toProgram);
      toProgram = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {toProgram, POLLOUT, 0}};
    if (!last) poll(fds, 3, 20);
    if (toProgram >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n =
          write(toProgram, input.data() + sent, std::min<std::size_t>(input.size() - sent, 65536));
      // Taken, or the program stopped reading (EPIPE): no more of it.
      if (n > 0 || errno != EAGAIN)
        sent = n > 0 ? sent + static_cast<std::size_t>(n) : input.size();
    }
    for (auto [fd, text] : {std::pair{out[0], &run.output}, {err[0], &run.errors}}) {
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        if (text->size() < (1u << 22)) text->append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (ended != pid) ended = waitpid(pid, &status, WNOHANG);
  }
  if (toProgram >= 0) close(toProgram);
  close(out[0]);
  close(err[0]);
  if (ended != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    status = -1;
  }
  run.status = status;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

}  // namespace morvel::test
