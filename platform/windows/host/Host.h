#pragma once

#include <string_view>

#include "platform/windows/console/ConsolePresenter.h"
#include "platform/windows/host/FatalReport.h"
#include "platform/windows/host/TextOutput.h"
#include "runtime/Keyboard.h"
#include "runtime/RunTime.h"

namespace morvel {

// What the run time's end sequence asks of the process: whether it runs on the console, the
// fatal report, its prompt and the wait for a key.
class Host : public RunTimeHost {
 public:
  Host(bool inputIsConsole, bool outputIsConsole, ConsolePresenter& presenter,
       TextOutput& output, FatalReport& report, KeyPort& keys)
      : inputIsConsole_(inputIsConsole),
        outputIsConsole_(outputIsConsole),
        presenter_(presenter),
        output_(output),
        report_(report),
        keys_(keys) {}

  bool InputIsConsole() const override { return inputIsConsole_; }
  bool OutputIsConsole() const override { return outputIsConsole_; }
  void WriteFatalReport(std::string_view report) override { report_.Show(report); }
  void WriteConsole(std::string_view text) override;
  void WriteError(std::string_view line) override;
  void AwaitAnyKey() override { keys_.AwaitAnyKey(); }

 private:
  bool inputIsConsole_, outputIsConsole_;
  ConsolePresenter& presenter_;
  TextOutput& output_;
  FatalReport& report_;
  KeyPort& keys_;
};

}  // namespace morvel
