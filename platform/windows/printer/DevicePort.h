#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/common/DevicePrint.h"
#include "platform/windows/console/Text.h"
#include "platform/windows/console/Windows.h"
#include "runtime/Printer.h"

namespace morvel {

// A printer device, or a file that stands for one, by its Windows name ("LPT1", "\\.\LPT2",
// "C:\spool\printer"): opened as it is, never created or truncated, a byte a write. A write
// the device has not taken by its deadline is cancelled and fails the print: a port that
// stalls (a serial line without time-outs, a share that hangs) never holds the viewer, nor
// one that trickles past the whole print's deadline.
class DevicePort : public PrinterPort {
 public:
  // How long the device may take to take a byte, and the whole print.
  static constexpr std::chrono::milliseconds kWriteDeadline{30000};
  static constexpr std::chrono::milliseconds kPrintDeadline{120000};

  // A print on the console itself (CON, CONOUT$) has drawn over the page: `drawnOver` is called
  // when it ends. Its failures name it `name`, or its path.
  DevicePort(std::wstring path, PrintFailures* failures = nullptr,
             std::chrono::milliseconds deadline = kWriteDeadline,
             std::chrono::milliseconds printDeadline = kPrintDeadline,
             std::function<void()> drawnOver = {}, std::string name = {})
      : path_(std::move(path)),
        print_(failures, name.empty() ? Utf8(path_) : std::move(name), deadline, printDeadline,
               std::move(drawnOver)) {}
  ~DevicePort() override { Close(); }
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  void EndPrint(int error) override;
  void Close() override;

  // A write under way: its byte and what the system reports its end in.
  struct PendingWrite {
    OVERLAPPED overlapped{};
    std::uint8_t byte = 0;
  };

 private:
  // How a write ended: the bytes it wrote and the system's error; `abandoned` where it did not
  // end even when cancelled.
  struct WriteEnd {
    DWORD written = 0;
    DWORD error = 0;
    bool abandoned = false;
  };
  WriteEnd WriteWithin(std::unique_ptr<PendingWrite> write, std::chrono::milliseconds wait);
  // The byte not taken within its deadline, or the print's: a device timeout.
  int TimedOut();

  std::wstring path_;
  DevicePrint print_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE written_ = nullptr;  // set when a write is done
};

}  // namespace morvel
