#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

class TextScreen;

// A numbered error on its way to a trap. It never returns to the operation that raised it.
class RunTimeError : public std::exception {
 public:
  RunTimeError(int number, std::uint32_t location) : number_(number), location_(location) {}
  int Number() const { return number_; }
  std::uint32_t Location() const { return location_; }
  const char* what() const noexcept override;

 private:
  int number_;
  std::uint32_t location_;
};

// Raises error `number` (1 to 255), located at the call site of the failing operation.
[[noreturn]] void RaiseError(int number,
                             std::source_location where = std::source_location::current());

// Segment: a hash of the source file's name; offset: the line. Stable from build to build.
std::uint32_t ErrorLocation(const std::source_location& where);
std::string FormatLocation(std::uint32_t location);  // "XXXX:XXXX", upper-case hex
std::string_view ErrorText(int number);

// Transfers of control that are not errors; only RunTime::Run catches them.
struct ProgramRestart {};
struct ProgramEnd {};
[[noreturn]] void RestartProgram();
[[noreturn]] void EndProgram();

// The program-wide trap. It is kept among the program's variables, so clearing them disarms it.
struct ProgramErrorTrap {
  std::function<void()> handler;  // empty: not armed
  bool busy = false;              // its handler is running
};

// An acquired resource that a restart and the end of the program close.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void Close() = 0;
};

// What the end sequence needs from the operating system.
class RunTimeHost {
 public:
  virtual ~RunTimeHost() = default;
  virtual bool InputIsConsole() const = 0;
  virtual bool OutputIsConsole() const = 0;
  // Both write straight to standard output, outside the text screen's rules.
  virtual void WriteFatalReport(std::string_view report) = 0;
  virtual void WriteConsole(std::string_view text) = 0;
  // One line on standard error, for an end that the program's own screen cannot tell.
  virtual void WriteError(std::string_view line) = 0;
  // Empties the type-ahead, waits for one key (not echoed), empties it again.
  virtual void AwaitAnyKey() = 0;
};

// The program that RunTime starts, restarts and ends.
class Program {
 public:
  virtual ~Program() = default;
  virtual void Main() = 0;
  // Every variable to 0 or empty, the program-wide trap among them.
  virtual void ClearVariables() = 0;
  virtual ProgramErrorTrap& ErrorTrapSlot() = 0;
};

class RunTime {
 public:
  RunTime(RunTimeHost& host, TextScreen& screen) : host_(host), screen_(screen) {}

  void AddChannel(Channel& channel) { channels_.push_back(&channel); }

  void ArmErrorTrap(ProgramErrorTrap& slot, std::function<void()> handler);

  // Runs `body` under a local trap: every error raised inside ends `body`, and the error
  // handling is over when this returns. Returns the number of the error that ended `body`, or
  // 0 where it ran to its end.
  int WithLocalErrorTrap(const std::function<void()>& body);

  // Runs the program until it ends; returns the exit code (0, 255 after a fatal report, or 1
  // when memory ran out again right after a restart for want of it).
  int Run(Program& program);

  int CurrentError() const { return errorNumber_; }

 private:
  void ClearErrorState();
  void CloseChannels();
  int FatalReport(int number, std::uint32_t location);
  int OutOfMemoryEnd();
  int EndSequence();

  RunTimeHost& host_;
  TextScreen& screen_;
  std::vector<Channel*> channels_;
  Program* program_ = nullptr;
  int errorNumber_ = 0;
  std::uint32_t errorLocation_ = 0;
  bool trapping_ = true;  // until the end sequence begins
  bool memoryRanOut_ = false;  // the last error the program-wide trap took was a failed allocation
  int exitCode_ = 0;
};

}  // namespace morvel
