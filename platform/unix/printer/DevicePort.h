#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/common/DevicePrint.h"
#include "platform/unix/system/Signals.h"
#include "runtime/Printer.h"

namespace morvel {

// A printer character device, such as /dev/lp0 or /dev/usb/lp0. It never creates, truncates
// or writes a regular file. A device that goes away is opened again at the next byte. The
// deadlines are kept with a timer of the port's own, never the process's alarm, so SIGALRM
// ends the program as every other ending signal does.
class DevicePort : public PrinterPort {
 public:
  // A byte the printer does not take by then is a device timeout; so is a print it has not
  // taken whole by its own deadline (a printer that trickles).
  static constexpr std::chrono::milliseconds kWriteDeadline{30000};
  static constexpr std::chrono::milliseconds kPrintDeadline{120000};

  // Each print that fails is reported to `failures`, where given, with its reason. A device that is
  // a serial line has its settings put back by a signal that ends the program, through
  // `restore`. A print on the viewer's own terminal has drawn over its page: `drawnOver` is
  // called when it ends.
  DevicePort(std::string path, SignalRestore& restore, PrintFailures* failures = nullptr,
             std::chrono::milliseconds deadline = kWriteDeadline,
             std::chrono::milliseconds printDeadline = kPrintDeadline,
             std::function<void()> drawnOver = {})
      : path_(std::move(path)),
        restore_(restore),
        print_(failures, path_, deadline, printDeadline, std::move(drawnOver)) {}
  ~DevicePort() override { Close(); }

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  // Every byte is on the device already: the print's end is only reported to the failures (and to
  // the screen, where the device is the terminal).
  void EndPrint(int error) override;
  void Close() override;

 private:
  int OpenDevice();
  int Write(std::uint8_t byte);
  // The byte written before the deadline's signal: 0, else the failure's errno (ETIMEDOUT for
  // the deadline), or kTookNothing.
  int WriteBeforeDeadline(std::uint8_t byte);
  static constexpr int kTookNothing = -1;
  // The run time's error for write failure `error`, its reason set.
  int FailedWrite(int error);

  std::string path_;
  SignalRestore& restore_;
  DevicePrint print_;
  int fd_ = -1;
  bool gone_ = false;  // the last write found the device gone
  bool restoreTermios_ = false;
  termios savedTermios_{};
};

// What a parallel printer's status (LPGETSTATUS's bits) says is wrong with it, if anything: the
// run time's error and the reason in words.
struct PrinterTrouble {
  int error;
  const char* reason;
};
std::optional<PrinterTrouble> TroubleInStatus(int status);

}  // namespace morvel
