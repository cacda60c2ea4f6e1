#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvel {

// The prints that failed and why, for the user once the viewer has ended: while it runs, a
// failing printer only ends the print, and the screen says nothing of it.
class PrintFailures {
 public:
  explicit PrintFailures(std::string printer) : printer_(std::move(printer)) {}

  // One print failed, for `reason` (in words, lower case: "the printer is off-line").
  void Failed(std::string_view reason);
  // Writes a line for each print that failed, in order: "morvel: printing on PRINTER: REASON".
  void Report(std::FILE* stream) const;

 private:
  std::string printer_;  // as LPT1 names it
  // The same reason again and again is kept once, with how many prints it ended.
  std::vector<std::pair<std::string, std::size_t>> reasons_;
};

// "30 seconds", "1 second", "250 ms": a deadline in a reason.
std::string Duration(std::chrono::milliseconds time);

}  // namespace morvel
