/*
 * Answers a question put on the command line, or else builds the screen, terminal streams, printer
 * and run time and runs the viewer on them. The viewer's exit code becomes the program's unless
 * writing the screen failed. Locals are destroyed in reverse order, so the streams outlive the
 * printer port, run time and viewer declared after them.
 */
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/host/StandardDescriptors.h"
#include "platform/host/StandardStreams.h"
#include "platform/printer/PrinterPorts.h"
#include "runtime/Printer.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"
#include "viewer/Viewer.h"

namespace {

constexpr const char* kUsage =
    "Usage: morvel [--help | --version]\n"
    "Shows the information sheet of the Zarbo Slot Machine game, 23 lines a page.\n"
    "\n"
    "Keys:\n"
    "  PgDn, Space  next page (past the last page, page 1 again)\n"
    "  PgUp         previous page\n"
    "  Home         page 1\n"
    "  P            print lines 1 to 59 on the printer that LPT1 names\n"
    "  Esc          quit\n"
    "\n"
    "LPT1: cups: (the default CUPS printer), cups:NAME, or a printer device such as\n"
    "/dev/usb/lp0; /dev/lp0 where it is unset. See morvel(1).\n";

// The viewer takes no file and no option: only these two questions about itself.
int AnswerArguments(int argc, char** argv) {
  // Needs argc of at least 2, which main checks before the call: a string_view cannot be built
  // from a null argv[1].
  const std::string_view argument = argv[1];
  // A question counts only when it stands alone: "--help x" makes argc 3, fails both tests and
  // returns 2.
  if (argc == 2 && argument == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && argument == "--version") {
    // Adjacent literals are joined here, so MORVEL_VERSION must be a string literal.
    std::puts("morvel " MORVEL_VERSION);
    std::puts(MORVEL_PRINT_SERVICE ? "printing through the print service (LPT1=cups:): built in"
                                   : "printing through the print service (LPT1=cups:): not built");
    return 0;
  }
  std::fprintf(stderr, "morvel: unexpected argument '%s'; usage: morvel [--help | --version]\n",
               argv[1]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvel;
  OpenMissingStandardDescriptors();
  if (argc > 1) return AnswerArguments(argc, argv);
  TextScreen screen;
  StandardStreams streams(screen);  // gives the terminal back however main is left
  const auto printerPort = PrinterPortFor(PrinterFromEnvironment(), streams.Loop());
  Printer printer(*printerPort);
  RunTime runTime(streams.Host(), screen);
  runTime.AddChannel(printer);
  streams.Keyboard().KeyboardStart();
  Viewer viewer(screen, streams.Keyboard(), printer, runTime);
  const int exitCode = runTime.Run(viewer);
  streams.Finish();
  // An output error outranks the viewer's result: even with exitCode 0, the program returns 1.
  if (const int error = streams.OutputError()) {
    std::fprintf(stderr, "morvel: cannot write the screen: %s\n", std::strerror(error));
    return 1;
  }
  return exitCode;
}
