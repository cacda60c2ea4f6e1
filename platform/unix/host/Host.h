#pragma once

#include <string_view>

#include "platform/unix/host/Display.h"
#include "platform/unix/system/Output.h"
#include "platform/unix/host/TerminalKeys.h"
#include "platform/unix/terminal/Terminal.h"
#include "runtime/RunTime.h"

namespace morvel {

// What the run time's end sequence asks of the process: whether it runs on the terminal, the
// fatal report, its prompt and the wait for a key.
class Host : public RunTimeHost {
 public:
  // `keys`: null where standard input is no terminal.
  Host(const Terminal& terminal, Display& display, Output& output, TerminalKeys* keys)
      : terminal_(terminal), display_(display), output_(output), keys_(keys) {}

  bool InputIsConsole() const override { return terminal_.InputIsTerminal(); }
  bool OutputIsConsole() const override { return terminal_.OutputIsTerminal(); }
  void WriteFatalReport(std::string_view report) override { display_.ShowFatalReport(report); }
  void WriteConsole(std::string_view text) override { output_.Send(text); }
  void WriteError(std::string_view line) override;
  void AwaitAnyKey() override {
    if (keys_) keys_->AwaitAnyKey();
  }

 private:
  const Terminal& terminal_;
  Display& display_;
  Output& output_;
  TerminalKeys* keys_;
};

}  // namespace morvel
