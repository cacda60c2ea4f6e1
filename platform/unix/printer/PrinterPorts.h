#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/common/PrintFailures.h"
#include "platform/unix/system/Signals.h"
#include "runtime/Printer.h"

namespace morvel {

// The port of the printer that "LPT1" names: "cups:" or "cups:NAME" is a print service queue (the
// default one, or NAME); anything else is the path of a character device.
// A print service port titles its jobs `title`. Each print that fails is told to `failures`; a
// device's line settings are put back by a signal that ends the program through `restore`; a
// device that is the viewer's own terminal calls `drawnOver` after each print on it.
std::unique_ptr<PrinterPort> PrinterPortFor(const std::string& lpt1, const std::string& title,
                                            PrintFailures& failures, SignalRestore& restore,
                                            std::function<void()> drawnOver = {});
std::string PrinterFromEnvironment();  // $LPT1, or /dev/lp0 where it is unset or empty

}  // namespace morvel
