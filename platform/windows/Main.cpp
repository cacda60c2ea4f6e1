// morvel.exe: the viewer in the Windows console.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/Arguments.h"
#include "platform/common/FrontDoor.h"
#include "platform/common/PrintFailures.h"
#include "platform/windows/console/Text.h"
#include "platform/windows/console/Windows.h"
#include "platform/windows/host/StandardHandles.h"
#include "platform/windows/host/TerminalPipes.h"
#include "platform/windows/printer/PrinterPorts.h"
#include "platform/windows/printer/SpoolerPort.h"
#include "runtime/TextScreen.h"
#include "viewer/DocumentText.h"
#include "viewer/Viewer.h"

namespace {

// The help's lines of this platform's own.
constexpr std::string_view kVersionLines[] = {"  --version    show the version and end",
                                              "  /?           the same as --help"};
constexpr std::string_view kPrinterLines[] = {
    "LPT1: spool: (the default Windows printer), spool:NAME (the printer NAME), or a",
    "printer device such as LPT2 or \\\\server\\printer. Unset: the default printer,",
    "else the device LPT1. In cmd: set LPT1=spool:NAME; in PowerShell:",
    "$env:LPT1 = 'spool:NAME'."};

// A line on standard error.
void ErrorLine(const std::string& line) {
  morvel::ErrorOutput errors;
  errors.Write(line + "\n");
}

// Writes `text` to standard output, all of it; a failure is reported on standard error.
int Answer(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  bool written = true;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
    const std::wstring wide(text.begin(), text.end());  // ASCII
    DWORD count = 0;
    written = WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &count, nullptr);
  } else {
    morvel::HandleOutput output(out);
    output.Write(text);
    written = output.Error() == 0;
  }
  if (written) return 0;
  ErrorLine("morvel: write error");
  return 1;
}

// As on Unix: only the two questions, the first asked answered; "--" ends the options.
int AnswerArguments(const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  const morvel::Asked asked = morvel::AskedBy(views);
  if (asked.unexpected) {
    ErrorLine(morvel::front_door::UnexpectedArgument(arguments[*asked.unexpected]));
    return 2;
  }
  return Answer(asked.question == morvel::Question::kHelp
                    ? morvel::front_door::Help(kVersionLines, kPrinterLines, "\r\n")
                    : morvel::front_door::Version(MORVEL_VERSION, "\r\n"));
}

int RunViewer() {
  using namespace morvel;
  // A terminal such as mintty gives its programs pipes, no console: its keys would come a line
  // at a time, and PgDn's bytes would end the viewer.
  if (IsTerminalPipe(GetStdHandle(STD_INPUT_HANDLE))) {
    ErrorLine(
        "morvel: standard input is a terminal's pipe (mintty, MSYS2 or Cygwin), not a console; "
        "run morvel in a console window, or through winpty");
    return 1;
  }
  TextScreen screen;
  StandardHandles handles(screen);  // gives the console back however this is left
  if (const DWORD error = handles.ConsoleError()) {
    ErrorLine("morvel: cannot take the console: " + Reason(error));
    return 1;
  }
  const std::wstring lpt1 = PrinterFromEnvironment();
  PrintFailures printFailures;
  // A print on the console itself draws over the page: it is drawn whole again after.
  const auto port = PrinterPortFor(lpt1, DocumentText::kTitle, printFailures,
                                   [&handles] { handles.RedrawScreen(); });
  Keyboard keyboard(handles.Keys());
  int exitCode = morvel::RunViewer(screen, handles.Host(), keyboard, *port);
  handles.Finish();
  ErrorOutput errors;
  printFailures.Report(errors, true);
  if (const DWORD error = handles.OutputError()) {
    ErrorLine("morvel: cannot write the screen: " + Reason(error));
    exitCode = 1;
  }
  return exitCode;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Every library loaded from here on comes from the system's folder, never from the program's
  // own (a download folder, where a planted one would run). Asked for by name: a Windows 7
  // without its update lacks the call, and the program must still start there.
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  if (const auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(morvel::Utf8(argv[i]));
  // "/?" asks for the help, as it does of every Windows program; after "--" it is an argument.
  for (std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "/?") argument = "--help";
  }
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  if (morvel::AsksSomething(views)) return AnswerArguments(arguments);
  int exitCode = 255;
  try {
    exitCode = RunViewer();
  } catch (const std::bad_alloc&) {
    ErrorLine("morvel: out of memory");
  }
  // A print spooler that never answered holds a thread in the loader; the process ends without
  // the ordinary end, which would wait for it.
  if (morvel::SpoolerPort::CallsLeftRunning()) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  }
  return exitCode;
}
