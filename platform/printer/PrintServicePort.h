#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "runtime/Printer.h"

namespace morvel {

// A queue of the print service (CUPS), through the print helper, a process of its own that
// links libcups. The helper's input is written as a device is: one byte a write, never
// blocking longer than the deadline, so no print server can hold the viewer longer than a
// stuck printer can. A helper that fails, crashes or is killed is a failed print.
class PrintServicePort : public PrinterPort {
 public:
  // How long the helper may take to open the queue, or to take a byte.
  static constexpr std::chrono::milliseconds kDeadline{5000};

  explicit PrintServicePort(std::string queue, std::chrono::milliseconds deadline = kDeadline)
      : queue_(std::move(queue)), deadline_(deadline) {}
  ~PrintServicePort() override { Close(); }
  PrintServicePort(const PrintServicePort&) = delete;
  PrintServicePort& operator=(const PrintServicePort&) = delete;

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  // Closes the helper's input, so that it hands the job over, and waits for it to end, up to
  // the deadline; then ends it by its pid.
  void Close() override;

 private:
  // Reads an answer that has come (or waits for one up to `timeoutMs`): the error it tells,
  // the exit status of a helper that has ended, or 0.
  int Answer(int timeoutMs);
  int Failed(int error);  // ends the helper and gives `error`

  std::string queue_;  // empty: the user's default destination
  std::chrono::milliseconds deadline_;
  pid_t helper_ = -1;
  int input_ = -1;    // the helper's standard input
  int answers_ = -1;  // the helper's standard output
};

}  // namespace morvel
