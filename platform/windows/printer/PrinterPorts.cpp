/*
 * Reads the LPT1 variable and turns its value into a port: the spooler, a device, or a pair of
 * both when it is empty. Only the port is built here; opening and printing are left to the port's
 * own methods.
 */
#include "platform/windows/printer/PrinterPorts.h"

#include <string_view>
#include <utility>

#include "platform/common/DefaultPrinterPort.h"
#include "platform/windows/console/Windows.h"
#include "platform/windows/printer/DevicePort.h"
#include "platform/windows/printer/SpoolerPort.h"

namespace morvel {

std::wstring PrinterFromEnvironment() {
  std::wstring value;
  for (DWORD size = 256;;) {
    value.resize(size);
    const DWORD length = GetEnvironmentVariableW(L"LPT1", value.data(), size);
    // Unset and empty values both end here, as an empty string.
    if (length == 0) return {};
    // With size 256, 255 characters return 255 and fit; 256 characters return 257, the size of the
    // next try.
    if (length < size) {  // the characters, without the NUL
      value.resize(length);
      return value;
    }
    size = length;  // what it needs, with the NUL; it may have grown meanwhile
  }
}

std::unique_ptr<PrinterPort> PrinterPortFor(const std::wstring& lpt1, const char* title,
                                            PrintFailures& failures,
                                            std::function<void()> drawnOver) {
  const std::string_view narrow = title;
  const std::wstring wideTitle(narrow.begin(), narrow.end());
  if (lpt1.empty()) {
    // With kQuiet, a missing default printer is not reported as a failure, since the device can
    // still print.
    auto spooler = std::make_unique<SpoolerPort>(L"", wideTitle, &failures, SpoolerPort::kDeadline,
                                                 SpoolerPort::WhenNone::kQuiet);
    auto device =
        std::make_unique<DevicePort>(L"\\\\.\\LPT1", &failures, DevicePort::kWriteDeadline,
                                     DevicePort::kPrintDeadline, std::move(drawnOver), "LPT1");
    return std::make_unique<DefaultPrinterPort>(
        std::move(spooler), std::move(device), "the device LPT1",
        "to print on the printer NAME, set LPT1=spool:NAME in cmd, or $env:LPT1 = 'spool:NAME' "
        "in PowerShell",
        &failures);
  }
  constexpr std::wstring_view kSpooler = L"spool:";
  if (lpt1.starts_with(kSpooler)) {
    // "spool:Office" gives the name "Office"; "spool:" alone gives an empty name, which the
    // spooler port takes as the default printer.
    return std::make_unique<SpoolerPort>(lpt1.substr(kSpooler.size()), wideTitle, &failures);
  }
  return std::make_unique<DevicePort>(lpt1, &failures, DevicePort::kWriteDeadline,
                                      DevicePort::kPrintDeadline, std::move(drawnOver));
}

}  // namespace morvel
