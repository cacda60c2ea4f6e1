#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/Arguments.h"
#include "platform/common/FrontDoor.h"
#include "platform/unix/host/StandardStreams.h"
#include "platform/unix/printer/PrinterPorts.h"
#include "platform/unix/system/Output.h"
#include "platform/unix/system/Signals.h"
#include "platform/unix/system/StandardDescriptors.h"
#include "runtime/TextScreen.h"
#include "viewer/DocumentText.h"
#include "viewer/Viewer.h"

namespace {

// The help's and the version's lines of this platform's own.
constexpr std::string_view kVersionLines[] = {
    "  --version    show the version, and whether printing through the print service is",
    "               built in, and end"};
constexpr std::string_view kPrinterLines[] = {
    "LPT1: cups: (the print service's default queue), cups:NAME (its queue NAME), or a",
    "printer device such as /dev/usb/lp0. Unset: the print service's default queue where",
    "it has one, else /dev/lp0.",
    "Also read: TERM, TERMINFO, TERMINFO_DIRS, NO_COLOR (no colours), ESCDELAY (how many",
    "ms a lone Esc waits), LC_ALL, LC_CTYPE, LANG, CUPS_SERVER, LPDEST, PRINTER.",
    "See morvel(1)."};

// Writes `text` to standard output, all of it, through interrupted and full writes; a failure
// is reported on standard error.
int Answer(const std::string& text) {
  morvel::Output out(1);
  if (out.Send(text)) return 0;
  const int error = out.Error() != 0 ? out.Error() : EPIPE;  // EPIPE: the reader has gone
  std::fprintf(stderr, "morvel: write error: %s\n", std::strerror(error));
  return 1;
}

// Answers what the arguments ask; an argument the viewer does not take is named, the first of
// them.
int AnswerArguments(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const morvel::Asked asked = morvel::AskedBy(arguments);
  if (asked.unexpected) {
    const std::string line = morvel::front_door::UnexpectedArgument(argv[1 + *asked.unexpected]);
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
  }
  if (asked.question == morvel::Question::kHelp) {
    return Answer(morvel::front_door::Help(kVersionLines, kPrinterLines, "\n"));
  }
  return Answer(morvel::front_door::Version(MORVEL_VERSION, "\n") +
                (MORVEL_PRINT_SERVICE
                     ? "printing through the print service (LPT1=cups:): built in\n"
                     : "printing through the print service (LPT1=cups:): not built\n"));
}

// A line on standard error, without taking memory for it.
void Tell(const char* what, int error = 0) {
  std::fprintf(stderr, "morvel: %s%s%s\n", what, error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
}

int RunViewer() {
  using namespace morvel;
  TextScreen screen;
  // What a signal that ends the viewer restores; as long-lived as the handlers that reach it.
  static SignalRestore restore;
  signals::Install(restore);
  StandardStreams streams(screen, restore);  // gives the terminal back however this is left
  const std::string lpt1 = PrinterFromEnvironment();
  PrintFailures printFailures;
  // A print on the viewer's own terminal draws over the page: it is drawn whole again after.
  const auto printerPort = PrinterPortFor(lpt1, DocumentText::kTitle, printFailures, restore,
                                          [&streams] { streams.RedrawScreen(); });
  int exitCode = morvel::RunViewer(screen, streams.Host(), streams.Keyboard(), *printerPort);
  streams.Finish();
  // The screen said nothing of the prints that failed; now the terminal is the user's again.
  printFailures.Report(stderr, streams.Utf8());
  if (const int error = streams.OutputError()) {
    Tell("cannot write the screen", error);
    exitCode = 1;
  }
  if (const int error = streams.RestoreError()) {
    Tell("cannot give the terminal its settings back", error);
    exitCode = 1;
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(morvel::signals::Terminate);  // before anything can throw
  // An answer goes to the standard output the program was given, closed or not: a closed one
  // is a write error, as for every other program.
  if (morvel::AsksSomething(std::vector<std::string_view>(argv + 1, argv + argc))) {
    return AnswerArguments(argc, argv);
  }
  morvel::OpenMissingStandardDescriptors();
  // What no trap of the run time takes ends here, the terminal restored on the way.
  try {
    return RunViewer();
  } catch (const morvel::TerminalError& error) {
    Tell(error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    Tell("out of memory");
    return 255;
  }
}
