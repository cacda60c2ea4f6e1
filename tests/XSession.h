#pragma once

// Real programs on an X server of the test's own: the server, the children, their files.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Spawn.h"

namespace morvel::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child process, ended by its pid when the test is done with it.
class Child {
 public:
  // Its output goes to `log`; `keepFd` stays open in it.
  Child(const std::vector<std::string>& argv, const fs::path& log, int keepFd = -1) {
    pid_ = test::Spawn(argv, [&] {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(out, 1);
      dup2(out, 2);
      if (out != keepFd) close(out);
    });
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

// Runs a command to its end and gives what it wrote.
inline std::string Output(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = test::Spawn(argv, [&] {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
  });
  close(out[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::seconds timeout = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline bool Listening(const std::string& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Xvfb on whatever display number is free, its log in `work`; DISPLAY names it from here on.
class XServer {
 public:
  XServer(const fs::path& work, const std::string& screen) : log_(work / "xvfb.log") {
    int ready[2];
    if (pipe(ready) != 0) return;
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ready[1]),
                                             "-screen", "0", screen, "-nolisten", "tcp"},
                    log_, ready[1]);
    close(ready[1]);
    // Its display number, then a line end, once it is ready.
    std::string number;
    for (char c; read(ready[0], &c, 1) == 1 && c != '\n';) number += c;
    close(ready[0]);
    if (number.empty()) return;
    if (!WaitFor([&] { return Listening("/tmp/.X11-unix/X" + number); })) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  bool Ready() const { return !display_.empty(); }
  std::string Why() const { return "Xvfb did not start: " + ReadFile(log_); }
  const std::string& Display() const { return display_; }

 private:
  fs::path log_;
  std::optional<Child> server_;
  std::string display_;
};

}  // namespace morvel::test
