#pragma once

#include <string>

#include "platform/common/PrintFailures.h"
#include "platform/windows/console/Windows.h"
#include "runtime/Printer.h"

namespace morvel {

// A printer device, or a file that stands for one, by its Windows name ("LPT1", "\\.\LPT2",
// "C:\spool\printer"): opened as it is, never created or truncated, a byte a write.
class DevicePort : public PrinterPort {
 public:
  DevicePort(std::wstring path, PrintFailures* failures = nullptr)
      : path_(std::move(path)), failures_(failures) {}
  ~DevicePort() override { Close(); }
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  void EndPrint(int error) override { failures_.PrintEnded(error); }
  void Close() override;

 private:
  std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  PortFailures failures_;
};

// The run time's error for a Windows error of opening a printer, and of writing to one.
int OpenError(DWORD error);
int WriteError(DWORD error);
// The system's words for `error`, lower case, without the closing full stop.
std::string Reason(DWORD error);

}  // namespace morvel
