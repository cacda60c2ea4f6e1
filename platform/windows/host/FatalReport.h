#pragma once

#include <string>
#include <string_view>

#include "platform/windows/console/Console.h"
#include "platform/windows/console/ConsolePresenter.h"
#include "platform/windows/host/TextOutput.h"

namespace morvel {

// The run time's fatal report: written below the page at once, and again on the user's buffer
// once the console is restored, where the page was in the viewer's own buffer, which went
// with it.
class FatalReport {
 public:
  // `onConsole`: standard output is the console's.
  FatalReport(ConsolePresenter& presenter, Console& console, TextOutput& output, bool onConsole)
      : presenter_(presenter), console_(console), output_(output), onConsole_(onConsole) {}

  void Show(std::string_view report);
  // The last frame drawn and the console restored, then the report again where it went.
  void Finish();

 private:
  ConsolePresenter& presenter_;
  Console& console_;
  TextOutput& output_;
  bool onConsole_;
  std::string report_;
};

}  // namespace morvel
