// The Windows console's side of the fatal report: a program whose error trap itself fails, from
// the report through the prompt to the exit status, outside the viewer.
#include "platform/windows/host/StandardHandles.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"

namespace {

using namespace morvel;

class FailingTrapProgram : public Program {
 public:
  FailingTrapProgram(TextScreen& screen, RunTime& runTime) : screen_(screen), runTime_(runTime) {}
  void Main() override {
    screen_.SetScreenMode(0);
    screen_.SetColours(15, 1);
    screen_.ClearScreen();
    screen_.WriteText("before the error");
    runTime_.ArmErrorTrap(trap_, [this] { screen_.SetCursor(0, 1, 0); });  // refused: row 0
    RaiseError(4);
  }
  void ClearVariables() override { trap_ = {}; }
  ProgramErrorTrap& ErrorTrapSlot() override { return trap_; }

 private:
  TextScreen& screen_;
  RunTime& runTime_;
  ProgramErrorTrap trap_;
};

}  // namespace

int wmain() {
  TextScreen screen;
  StandardHandles handles(screen);
  handles.Keys().Start();
  RunTime runTime(handles, screen);
  FailingTrapProgram program(screen, runTime);
  const int exitCode = runTime.Run(program);
  handles.Finish();
  return exitCode;
}
