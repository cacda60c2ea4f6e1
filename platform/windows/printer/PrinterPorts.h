#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/common/PrintFailures.h"
#include "runtime/Printer.h"

namespace morvel {

// The port of the printer that LPT1 names: "spool:" or "spool:NAME" a printer of the print
// spooler (the default one, or NAME), titling its jobs `title`; anything else a device, which
// calls `drawnOver` after a print on the console itself. Each print that fails is told to
// `failures`.
std::unique_ptr<PrinterPort> PrinterPortFor(const std::wstring& lpt1, const char* title,
                                            PrintFailures& failures,
                                            std::function<void()> drawnOver);
// $LPT1 whole, however long, or the device LPT1 where it is unset or empty.
std::wstring PrinterFromEnvironment();

}  // namespace morvel
