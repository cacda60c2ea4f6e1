#include "platform/windows/printer/PrinterPorts.h"

#include <string_view>
#include <utility>

#include "platform/windows/console/Windows.h"
#include "platform/windows/printer/DevicePort.h"
#include "platform/windows/printer/SpoolerPort.h"

namespace morvel {

std::wstring PrinterFromEnvironment() {
  std::wstring value;
  for (DWORD size = 256;;) {
    value.resize(size);
    const DWORD length = GetEnvironmentVariableW(L"LPT1", value.data(), size);
    if (length == 0) return L"\\\\.\\LPT1";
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
  constexpr std::wstring_view kSpooler = L"spool:";
  if (lpt1.starts_with(kSpooler)) {
    const std::string_view narrow = title;
    return std::make_unique<SpoolerPort>(lpt1.substr(kSpooler.size()),
                                         std::wstring(narrow.begin(), narrow.end()), &failures);
  }
  return std::make_unique<DevicePort>(lpt1, &failures, DevicePort::kWriteDeadline,
                                      DevicePort::kPrintDeadline, std::move(drawnOver));
}

}  // namespace morvel
