#pragma once

#include <string_view>

#include "platform/unix/host/FatalReport.h"
#include "platform/unix/system/Output.h"
#include "platform/unix/terminal/Terminal.h"
#include "runtime/Keyboard.h"
#include "runtime/RunTime.h"

namespace morvel {

// What the run time's end sequence asks of the process: whether it runs on the console (here,
// the terminal), the fatal report, its prompt and the wait for a key.
class Host : public RunTimeHost {
 public:
  Host(const Terminal& terminal, FatalReport& report, Output& output, KeyPort& keys)
      : terminal_(terminal), report_(report), output_(output), keys_(keys) {}

  bool InputIsConsole() const override { return terminal_.InputIsTerminal(); }
  bool OutputIsConsole() const override { return terminal_.OutputIsTerminal(); }
  void WriteFatalReport(std::string_view report) override { report_.Show(report); }
  void WriteConsole(std::string_view text) override { output_.Send(text); }
  void WriteError(std::string_view line) override;
  void AwaitAnyKey() override { keys_.AwaitAnyKey(); }

 private:
  const Terminal& terminal_;
  FatalReport& report_;
  Output& output_;
  KeyPort& keys_;
};

}  // namespace morvel
