#pragma once

#include <string>
#include <string_view>

#include "platform/unix/host/Display.h"
#include "platform/unix/system/Output.h"

namespace morvel {

// The run time's fatal report: shown below the page at once, and again on the user's screen
// once the terminal is restored, where the page was on the terminal's own screen for the
// program, which went with it.
class FatalReport {
 public:
  FatalReport(Display& display, Output& output) : display_(display), output_(output) {}

  void Show(std::string_view report);
  // The display finished (the terminal restored), then the report again where it went.
  void Finish();

 private:
  Display& display_;
  Output& output_;
  std::string report_;
};

}  // namespace morvel
