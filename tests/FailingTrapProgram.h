#pragma once

#include <functional>

#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"

namespace morvel::test {

// A program whose error trap itself fails: the fatal report's whole road, from the report
// through the prompt to the exit status, outside the viewer. `beforeError` runs where the
// error is about to be raised.
class FailingTrapProgram : public Program {
 public:
  FailingTrapProgram(TextScreen& screen, RunTime& runTime, std::function<void()> beforeError = {})
      : screen_(screen), runTime_(runTime), beforeError_(std::move(beforeError)) {}
  void Main() override {
    screen_.SetScreenMode(0);
    screen_.SetColours(15, 1);
    screen_.ClearScreen();
    screen_.WriteText("before the error");
    runTime_.ArmErrorTrap(trap_, [this] { screen_.SetCursor(0, 1, 0); });  // refused: row 0
    if (beforeError_) beforeError_();
    RaiseError(4);
  }
  void ClearVariables() override { trap_ = {}; }
  ProgramErrorTrap& ErrorTrapSlot() override { return trap_; }

 private:
  TextScreen& screen_;
  RunTime& runTime_;
  std::function<void()> beforeError_;
  ProgramErrorTrap trap_;
};

}  // namespace morvel::test
