#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/console/Console.h"
#include "platform/windows/console/ConsolePresenter.h"
#include "platform/windows/console/Windows.h"
#include "runtime/Keyboard.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"

namespace morvel {

// Whether a pipe's name is one of the pseudo-terminal pipes that Cygwin and MSYS2 terminals
// (mintty, Git Bash) give their programs in place of a console: "\msys-HEX-ptyN-from-master",
// "\cygwin-HEX-ptyN-to-master" and the like.
bool IsTerminalPipeName(std::wstring_view name);
// Whether `handle` is such a pipe.
bool IsTerminalPipe(HANDLE handle);

// Writes bytes to a handle that is no console (a file, a pipe), all of them; the first
// failure is kept and nothing more is written.
class HandleOutput : public ByteSink {
 public:
  explicit HandleOutput(HANDLE handle) : handle_(handle) {}
  void Write(std::string_view bytes) override;
  DWORD Error() const { return error_; }

 private:
  HANDLE handle_;
  DWORD error_ = 0;
};

// The process's standard handles wired for the viewer: the console taken where input and
// output are the console's, the screen's text written to redirected output, redirected input's
// bytes one a key; and what the run time's end asks of the process.
class StandardHandles : public RunTimeHost {
 public:
  explicit StandardHandles(TextScreen& screen);
  ~StandardHandles() override { Finish(); }

  KeyPort& Keys() { return *keys_; }
  // The console given back, and a fatal report shown again on the user's buffer.
  void Finish();
  // The viewer's buffer written whole at the next frame: something else wrote in it.
  void RedrawScreen() { presenter_->Redraw(); }
  // The error that kept the console from being taken, or that writing redirected output
  // ended in; 0 for none.
  DWORD ConsoleError() const { return console_ ? console_->Error() : 0; }
  DWORD OutputError() const { return output_ ? output_->Error() : 0; }

  bool InputIsConsole() const override { return inputIsConsole_; }
  bool OutputIsConsole() const override { return outputIsConsole_; }
  void WriteFatalReport(std::string_view report) override;
  void WriteConsole(std::string_view text) override;
  void WriteError(std::string_view line) override;
  void AwaitAnyKey() override { keys_->AwaitAnyKey(); }

 private:
  void Write(std::string_view text);

  HANDLE in_, out_;
  bool inputIsConsole_, outputIsConsole_;
  std::optional<Console> console_;
  std::optional<ConsolePresenter> presenter_;
  std::optional<HandleOutput> output_;
  std::unique_ptr<KeyPort> keys_;
  std::string report_;
  bool finished_ = false;
};

}  // namespace morvel
