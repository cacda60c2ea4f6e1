#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/common/PrintFailures.h"
#include "platform/unix/system/Signals.h"
#include "runtime/Printer.h"

namespace morvel {

// The port of the printer that "LPT1" names: "cups:" or "cups:NAME" is a print service queue (the
// default one, or NAME); anything else is the path of a character device. Empty (LPT1 unset):
// the print service's default destination, where the print helper is there and the print
// service names one, else /dev/lp0, chosen again at each print.
// A print service port titles its jobs `title` (a text that lasts as long as the port). Each print
// that fails is reported to `failures`; a device's line settings are put back by a signal that ends
// the program through `restore`; a device that is the viewer's own terminal calls `drawnOver` after
// each print on it.
std::unique_ptr<PrinterPort> PrinterPortFor(const std::string& lpt1, const char* title,
                                            PrintFailures& failures, SignalRestore& restore,
                                            std::function<void()> drawnOver = {});
std::string PrinterFromEnvironment();  // $LPT1; empty where it is unset

// What a user who set LPT1 to `lpt1` may do where its prints fail, if it is a value that looks
// meant for the print service ("cups", "lp", a queue's name) rather than a device: the form
// that would print. Empty for any other.
std::string AdviceFor(const std::string& lpt1);

}  // namespace morvel
