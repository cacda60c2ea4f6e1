#pragma once

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace morvel::test {

// Starts `argv` (looked up in PATH where it names no path) in a child process that first runs
// `prepare` there: its descriptors set, its environment changed. A child that cannot run its
// program ends with status 127. Returns the child's pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& argv,
                   const std::function<void()>& prepare = {}) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (prepare) prepare();
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

}  // namespace morvel::test
