/*
 * Turns the LPT1 setting into a printer port: an empty value gives a print service port paired
 * with the first parallel device, a "cups:" prefix gives a print service queue, and anything else
 * is opened as a device path. On the device path the setting is first turned into advice and
 * handed to the failures, so that a mistyped queue name can be explained when a print fails.
 */
#include "platform/unix/printer/PrinterPorts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/common/DefaultPrinterPort.h"
#include "platform/unix/printer/DevicePort.h"
#include "platform/unix/printer/PrintServicePort.h"

namespace morvel {
namespace {

constexpr std::string_view kCups = "cups:";
constexpr const char* kFirstParallelPort = "/dev/lp0";
constexpr const char* kHowToChoose =
    "set LPT1=cups:NAME to print on the print service's queue NAME, or LPT1=/dev/usb/lp0 (say) "
    "on that printer device";

std::unique_ptr<PrinterPort> Device(const std::string& path, PrintFailures& failures,
                                    SignalRestore& restore, std::function<void()> drawnOver) {
  return std::make_unique<DevicePort>(path, restore, &failures, DevicePort::kWriteDeadline,
                                      DevicePort::kPrintDeadline, std::move(drawnOver));
}

}  // namespace

std::unique_ptr<PrinterPort> PrinterPortFor(const std::string& lpt1, const char* title,
                                            PrintFailures& failures, SignalRestore& restore,
                                            std::function<void()> drawnOver) {
  if (lpt1.empty()) {
    // kQuiet makes a missing default destination no failure here, since the device below can still
    // print.
    auto service = std::make_unique<PrintServicePort>(
        "", PrintServicePort::kDeadline, "", title, &failures, PrintServicePort::WhenNone::kQuiet);
    return std::make_unique<DefaultPrinterPort>(
        std::move(service), Device(kFirstParallelPort, failures, restore, std::move(drawnOver)),
        kFirstParallelPort, kHowToChoose, &failures);
  }
  // The match is exact in case, so "CUPS:office" goes on as a device path and is caught by the
  // advice. "cups:" alone leaves an empty queue, the default destination, and there a missing one
  // is a failed print.
  if (std::string_view(lpt1).starts_with(kCups)) {
    return std::make_unique<PrintServicePort>(lpt1.substr(kCups.size()),
                                              PrintServicePort::kDeadline, "", title, &failures);
  }
  failures.Advise(AdviceFor(lpt1));
  return Device(lpt1, failures, restore, std::move(drawnOver));
}

std::string PrinterFromEnvironment() {
  const char* value = std::getenv("LPT1");
  // A std::string must not be built from a null pointer; unset and set-but-empty thus give the
  // same choice.
  return value != nullptr ? value : "";
}

std::string AdviceFor(const std::string& lpt1) {
  // A path names a device, or is meant to.
  if (lpt1.find('/') != std::string::npos) return {};
  std::string lower = lpt1;
  // std::tolower is undefined for negative values, which a plain char above 127 may be.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string noDevice = "LPT1=" + lpt1 + " names no printer device; ";
  if (lower.starts_with(kCups)) {
    // The name is cut from the value as typed, not from the lowered copy: "CUPS:Office" gives
    // "LPT1=cups:Office".
    return noDevice +
           "the print service is named in lower case: LPT1=cups:" + lpt1.substr(kCups.size());
  }
  // The print service, its commands and the PC's own names for the printer.
  for (const char* service : {"cups", "lp", "lpr", "prn", "lpt1"}) {
    if (lower == service) {
      return noDevice +
             "LPT1=cups: prints on the print service's default queue, LPT1=cups:NAME on its "
             "queue NAME";
    }
  }
  return noDevice + "LPT1=cups:" + lpt1 + " prints on the print service's queue \"" + lpt1 + "\"";
}

}  // namespace morvel
