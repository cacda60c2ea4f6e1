/*
 * Runs a program to its exit code and turns its errors, restarts and end, all thrown as
 * exceptions, into the next step. Run loops over the main routine or the armed handler; an error
 * it cannot hand to the handler goes to a final report. Its normal ways out pass through
 * EndSequence, which closes the channels and restores the screen. The error number and location
 * are shared state: they are set when an error is caught, and a number still set at the end makes
 * EndSequence wait for a key.
 */
#include "runtime/RunTime.h"

#include <cstdio>
#include <new>

#include "runtime/ErrorNumbers.h"
#include "runtime/TextScreen.h"

namespace morvel {
namespace {

std::string_view BaseName(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The pointer must end in a null: ErrorText returns views of whole string literals, so it does.
const char* RunTimeError::what() const noexcept { return ErrorText(number_).data(); }

void RaiseError(int number, std::source_location where) {
  throw RunTimeError(number, ErrorLocation(where));
}

std::uint32_t ErrorLocation(const std::source_location& where) {
  std::uint32_t hash = 2166136261u;  // FNV-1a over the file's base name
  for (unsigned char c : BaseName(where.file_name())) {
    hash = (hash ^ c) * 16777619u;
  }
  const std::uint32_t segment = (hash ^ (hash >> 16)) & 0xFFFFu;
  return (segment << 16) | (where.line() & 0xFFFFu);
}

std::string FormatLocation(std::uint32_t location) {
  // Four digits, a colon, four digits and the closing null fill it exactly.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(location >> 16),
                static_cast<unsigned>(location & 0xFFFFu));
  return text;
}

std::string_view ErrorText(int number) {
  switch (number) {
    case kSyntaxError: return "Syntax error";
    case kOutOfData: return "Out of DATA";
    case kIllegalFunctionCall: return "Illegal function call";
    case kOutOfMemory: return "Out of memory";
    case kOutOfStringSpace: return "Out of string space";
    case kDeviceTimeout: return "Device timeout";
    case kDeviceFault: return "Device fault";
    case kOutOfPaper: return "Out of paper";
    case kDeviceIoError: return "Device I/O error";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    default: return "Unprintable error";
  }
}

void RestartProgram() { throw ProgramRestart{}; }
void EndProgram() { throw ProgramEnd{}; }

void RunTime::ArmErrorTrap(ProgramErrorTrap& slot, std::function<void()> handler) {
  slot.handler = std::move(handler);
  errorNumber_ = 0;
  errorLocation_ = 0;
}

// Returns 0 when `body` finishes, else the error's number. Restarts and ends are not caught here
// and travel on to Run. The shared number is zero afterwards either way, so a handler must read
// its own error before calling this.
int RunTime::WithLocalErrorTrap(const std::function<void()>& body) {
  errorNumber_ = 0;
  errorLocation_ = 0;
  try {
    body();
  } catch (const RunTimeError& error) {
    if (!trapping_) throw;
    errorNumber_ = error.Number();
    errorLocation_ = error.Location();
  } catch (const std::bad_alloc&) {
    if (!trapping_) throw;
    errorNumber_ = kOutOfStringSpace;
  }
  // Leaving the procedure ends the error handling.
  const int taken = errorNumber_;
  errorNumber_ = 0;
  errorLocation_ = 0;
  return taken;
}

int RunTime::Run(Program& program) {
  program_ = &program;
  const std::function<void()> main = [&program] { program.Main(); };
  std::function<void()> next = main;
  for (;;) {
    int number = 0;
    std::uint32_t location = 0;
    bool memoryRanOut = false;
    try {
      next();
      // Throws ProgramEnd, caught just below.
      EndProgram();  // neither the program nor a handler returns; if one does, the program ends
    } catch (const ProgramRestart&) {
      // A loop, not a recursion: the hundredth restart starts from the same empty stack.
      CloseChannels();
      program.ClearVariables();
      ClearErrorState();
      next = main;
      continue;
    } catch (const ProgramEnd&) {
      // With no number left, EndSequence does not wait for a key.
      errorNumber_ = 0;
      return EndSequence();
    } catch (const RunTimeError& error) {
      number = error.Number();
      location = error.Location();
    } catch (const std::bad_alloc&) {
      number = kOutOfStringSpace;
      memoryRanOut = true;
    }
    // A restart frees nothing that the program could use: running out again straight after
    // one would restart for ever.
    if (memoryRanOut && memoryRanOut_) return OutOfMemoryEnd();
    // A restart leaves this flag alone, while any other error caught here resets it; only two
    // memory failures with no such error between them end the run.
    memoryRanOut_ = memoryRanOut;
    errorNumber_ = number;
    errorLocation_ = location;
    ProgramErrorTrap& trap = program.ErrorTrapSlot();
    // An error raised inside the handler comes back here with `busy` set and is fatal, so a
    // failing handler cannot loop.
    if (!trapping_ || !trap.handler || trap.busy) return FatalReport(number, location);
    trap.busy = true;
    next = trap.handler;  // a copy: the restart clears the slot while the handler runs
  }
}

void RunTime::ClearErrorState() {
  errorNumber_ = 0;
  errorLocation_ = 0;
}

void RunTime::CloseChannels() {
  for (Channel* channel : channels_) channel->Close();
}

int RunTime::FatalReport(int number, std::uint32_t location) {
  exitCode_ = 255;
  errorNumber_ = number;
  std::string report = "\r\n";
  report += ErrorText(number);
  report += " in module MORVEL at address ";
  report += FormatLocation(location);
  report += "\r\n";
  host_.WriteFatalReport(report);
  return EndSequence();
}

int RunTime::OutOfMemoryEnd() {
  exitCode_ = 1;
  errorNumber_ = 0;
  host_.WriteError("morvel: out of memory\n");
  return EndSequence();
}

int RunTime::EndSequence() {
  // From here WithLocalErrorTrap passes errors on instead of absorbing them.
  trapping_ = false;
  CloseChannels();
  // Waits before the screen is restored, so the report can be read; redirected input or output
  // skips the wait.
  if (errorNumber_ != 0 && host_.InputIsConsole() && host_.OutputIsConsole()) {
    host_.WriteConsole("\r\nPress any key to return to system");
    host_.AwaitAnyKey();
    host_.WriteConsole("\r\n");
  }
  screen_.RestoreScreen();
  return exitCode_;
}

}  // namespace morvel
