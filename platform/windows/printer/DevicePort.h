#pragma once

#include <chrono>
#include <string>

#include "platform/common/PrintFailures.h"
#include "platform/windows/console/Text.h"
#include "platform/windows/console/Windows.h"
#include "runtime/Printer.h"

namespace morvel {

// A printer device, or a file that stands for one, by its Windows name ("LPT1", "\\.\LPT2",
// "C:\spool\printer"): opened as it is, never created or truncated, a byte a write. A write
// the device has not taken by the deadline is cancelled and fails the print: a port that
// stalls (a serial line without time-outs, a share that hangs) never holds the viewer.
class DevicePort : public PrinterPort {
 public:
  // How long the device may take to take a byte.
  static constexpr std::chrono::milliseconds kWriteDeadline{30000};

  DevicePort(std::wstring path, PrintFailures* failures = nullptr,
             std::chrono::milliseconds deadline = kWriteDeadline)
      : path_(std::move(path)), deadline_(deadline), failures_(failures) {}
  ~DevicePort() override { Close(); }
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  void EndPrint(int error) override { failures_.PrintEnded(error); }
  void Close() override;

 private:
  std::wstring path_;
  std::chrono::milliseconds deadline_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE written_ = nullptr;  // set when a write is done
  PortFailures failures_;
};

// The run time's error for a Windows error of opening a printer, and of writing to one.
int OpenError(DWORD error);
int WriteError(DWORD error);

}  // namespace morvel
