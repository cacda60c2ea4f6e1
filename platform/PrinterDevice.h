#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "console/Printer.h"

namespace morvel {

// The printer "LPT1": the character device named by the environment variable LPT1, else
// /dev/lp0. It never creates, truncates or writes a regular file.
class PrinterDevice : public PrinterPort {
 public:
  // A byte the printer does not take by then is a device timeout.
  static constexpr std::chrono::seconds kWriteDeadline{30};

  static std::string PathFromEnvironment();
  explicit PrinterDevice(std::string path) : path_(std::move(path)) {}
  ~PrinterDevice() override { Close(); }

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  void Close() override;

 private:
  int FailedWrite(int error) const;

  std::string path_;
  int fd_ = -1;
  bool restoreTermios_ = false;
  termios savedTermios_{};
};

}  // namespace morvel
