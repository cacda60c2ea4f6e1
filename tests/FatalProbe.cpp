// A program on the real console whose error trap itself fails: the fatal report's whole road,
// from the report through the prompt to the exit status, outside the viewer.
#include "platform/unix/host/StandardStreams.h"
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

int main() {
  TextScreen screen;
  static SignalRestore restore;
  SignalHandlers::Install(restore);
  StandardStreams streams(screen, restore);
  streams.Keyboard().KeyboardStart();
  RunTime runTime(streams.Host(), screen);
  FailingTrapProgram program(screen, runTime);
  const int exitCode = runTime.Run(program);
  streams.Finish();
  return exitCode;
}
