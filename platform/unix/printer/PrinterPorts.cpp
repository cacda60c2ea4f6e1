#include "platform/unix/printer/PrinterPorts.h"

#include <cstdlib>
#include <string_view>

#include "platform/unix/printer/DevicePort.h"
#include "platform/unix/printer/PrintServicePort.h"

namespace morvel {

std::unique_ptr<PrinterPort> PrinterPortFor(const std::string& lpt1, const std::string& title,
                                            PrintFailures& failures, SignalRestore& restore,
                                            std::function<void()> drawnOver) {
  constexpr std::string_view kCups = "cups:";
  if (std::string_view(lpt1).starts_with(kCups)) {
    return std::make_unique<PrintServicePort>(lpt1.substr(kCups.size()),
                                              PrintServicePort::kDeadline, "", title, &failures);
  }
  return std::make_unique<DevicePort>(lpt1, restore, &failures, DevicePort::kWriteDeadline,
                                      DevicePort::kPrintDeadline, std::move(drawnOver));
}

std::string PrinterFromEnvironment() {
  const char* path = std::getenv("LPT1");
  return path != nullptr && *path != '\0' ? path : "/dev/lp0";
}

}  // namespace morvel
