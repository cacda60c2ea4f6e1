#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/common/PrintFailures.h"
#include "platform/unix/system/Signals.h"
#include "runtime/Printer.h"

namespace morvel {

// A printer character device, such as /dev/lp0 or /dev/usb/lp0. It never creates, truncates
// or writes a regular file. A device that goes away is opened again at the next byte.
class DevicePort : public PrinterPort {
 public:
  // A byte the printer does not take by then is a device timeout.
  static constexpr std::chrono::milliseconds kWriteDeadline{30000};

  // Each print that fails is told to `failures`, where given, with its reason. A device that is
  // a serial line has its settings put back by a signal that ends the program, through
  // `restore`.
  DevicePort(std::string path, SignalRestore& restore, PrintFailures* failures = nullptr,
             std::chrono::milliseconds deadline = kWriteDeadline)
      : path_(std::move(path)), restore_(restore), deadline_(deadline), failures_(failures) {}
  ~DevicePort() override { Close(); }

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  // Every byte is on the device already: the print's end is only told to the failures.
  void EndPrint(int error) override { failures_.PrintEnded(error); }
  void Close() override;

 private:
  int OpenDevice();
  int Write(std::uint8_t byte);
  int FailedWrite(int error);

  std::string path_;
  SignalRestore& restore_;
  std::chrono::milliseconds deadline_;
  PortFailures failures_;
  int fd_ = -1;
  bool gone_ = false;  // the last write found the device gone
  bool restoreTermios_ = false;
  termios savedTermios_{};
};

}  // namespace morvel
