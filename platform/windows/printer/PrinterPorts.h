#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/common/PrintFailures.h"
#include "runtime/Printer.h"

namespace morvel {

// The port of the printer that LPT1 names: "spool:" or "spool:NAME" a printer of the print
// spooler (the default one, or NAME), titling its jobs `title`; anything else a device, which
// calls `drawnOver` after a print on the console itself. Empty (LPT1 unset): the default
// printer, or the device LPT1 where there is none, chosen again at each print. Each print that
// fails is reported to `failures`.
std::unique_ptr<PrinterPort> PrinterPortFor(const std::wstring& lpt1, const char* title,
                                            PrintFailures& failures,
                                            std::function<void()> drawnOver);
// $LPT1 whole, however long; empty where it is unset.
std::wstring PrinterFromEnvironment();

}  // namespace morvel
