#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "runtime/Printer.h"

namespace morvel {

// A printer character device, such as /dev/lp0 or /dev/usb/lp0. It never creates, truncates
// or writes a regular file. A device that goes away is opened again at the next byte.
class DevicePort : public PrinterPort {
 public:
  // A byte the printer does not take by then is a device timeout.
  static constexpr std::chrono::milliseconds kWriteDeadline{30000};

  explicit DevicePort(std::string path, std::chrono::milliseconds deadline = kWriteDeadline)
      : path_(std::move(path)), deadline_(deadline) {}
  ~DevicePort() override { Close(); }

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  void Close() override;

 private:
  int FailedWrite(int error) const;

  std::string path_;
  std::chrono::milliseconds deadline_;
  int fd_ = -1;
  bool gone_ = false;  // the last write found the device gone
  bool restoreTermios_ = false;
  termios savedTermios_{};
};

}  // namespace morvel
