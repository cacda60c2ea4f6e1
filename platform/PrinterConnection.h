#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "console/Printer.h"

namespace morvel {

// What stands for "LPT1": a device, or a queue of the print service that spools a job until
// the job is released.
class PrinterConnection : public PrinterPort {
 public:
  using Clock = std::chrono::steady_clock;
  // When the job now open is to be handed over, if one is.
  virtual std::optional<Clock::time_point> ReleaseDue() const { return std::nullopt; }
  virtual void Release() {}
};

// "cups:" or "cups:NAME" is a print service queue (the default one, or NAME); anything else
// is the path of a character device.
std::unique_ptr<PrinterConnection> ConnectPrinter(const std::string& lpt1);
std::string PrinterFromEnvironment();  // $LPT1, or /dev/lp0 where it is unset or empty

}  // namespace morvel
