/*
 * Runs a program on two pipes and collects what it writes. One poll loop both feeds the input and
 * drains the output; it ends at the end of output, or after ten seconds without an event, and then
 * the child is reaped.
 */
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/Spawn.h"

namespace morvel::test {

struct RedirectedRun {
  std::string output;
  // The raw wait status, to be read with WIFEXITED and the like; -1 if no pipe could be made.
  int status = 0;
};

// Runs `program` with standard input and output on pipes: `input`, then the end of input.
inline RedirectedRun RunRedirected(const std::string& program, const std::string& input,
                                   const std::map<std::string, std::string>& environment = {}) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {"", -1};
  const pid_t pid = Spawn({program}, [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    // A write end left open in the child would keep it from ever seeing the end of its own input.
    close(in[1]);
    close(out[0]);
    close(out[1]);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  });
  close(in[0]);
  // Otherwise read would never report the end of output.
  close(out[1]);
  RedirectedRun run;
  std::size_t sent = 0;
  bool inputOpen = true;
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {inputOpen ? in[1] : -1, POLLOUT, 0}};
    if (inputOpen && sent == input.size()) {
      close(in[1]);
      inputOpen = false;
      // poll skips negative descriptors.
      fds[1].fd = -1;
    }
    if (poll(fds, 2, 10000) <= 0) break;
    if (fds[1].revents & (POLLOUT | POLLERR)) {
      const ssize_t n =
          write(in[1], input.data() + sent, std::min<std::size_t>(input.size() - sent, 65536));
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else {
        sent = input.size();  // the program stopped reading
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[65536];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (inputOpen) close(in[1]);
  close(out[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

}  // namespace morvel::test
