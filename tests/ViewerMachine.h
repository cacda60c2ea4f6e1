#pragma once

#include <string>
#include <vector>

#include "runtime/Keyboard.h"
#include "runtime/Printer.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"
#include "tests/Fakes.h"
#include "tests/Sheet.h"
#include "viewer/Viewer.h"

namespace morvel::test {

// The viewer on the model, with keys typed ahead and a fake printer.
struct Machine {
  Machine() {
    screen.SetClient(&display);
    runTime.AddChannel(printer);
  }
  int Run(std::vector<std::string> typed) {
    keys.keys.assign(typed.begin(), typed.end());
    return runTime.Run(viewer);
  }
  TextScreen screen;
  FailingDisplay display;
  ScriptedKeys keys;
  Keyboard keyboard{keys};
  FakePrinterPort port;
  Printer printer{port};
  FakeHost host;
  RunTime runTime{host, screen};
  Viewer viewer{screen, keyboard, printer, runTime};
};

// Rows 1 to 23 show `firstRowLine` and the lines after it; row 24 is blank; the legend below.
inline std::string PageView(int firstRowLine, int page, bool firstRowBlank) {
  std::string dump;
  for (int row = 1; row <= 23; ++row) {
    const std::string text = row == 1 && firstRowBlank ? "" : ShownLine(firstRowLine + row - 1);
    dump += (row < 10 ? "0" : "") + std::to_string(row) + "|" + text + "|1Fx80\n";
  }
  dump += "24||1Fx80\n";
  dump += "25|PAGE  " + std::to_string(page) + LegendAfterPage("^", "v") + "|70x8 74x72\n";
  dump += "cursor 25,9 hidden\n";
  return dump;
}

inline const std::string kStartView = PageView(1, 1, false);
inline const std::string kPage1 = PageView(1, 1, true);  // drawn over an earlier page
inline const std::string kPage2 = PageView(24, 2, true);
inline const std::string kPage3 = PageView(47, 3, true);

}  // namespace morvel::test
