// A program on the real console whose error trap itself fails: the fatal report's whole road,
// from the report through the prompt to the exit status, outside the viewer.
#include "console/Keyboard.h"
#include "console/RunTime.h"
#include "console/TextScreen.h"
#include "platform/Console.h"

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
  Console console;
  TextScreen screen;
  console.Attach(screen);
  Keyboard keyboard = console.InputIsTerminal() ? Keyboard(static_cast<KeyPort&>(console))
                                                : Keyboard(static_cast<ByteSource&>(console));
  keyboard.KeyboardStart();
  RunTime runTime(console, screen);
  FailingTrapProgram program(screen, runTime);
  const int exitCode = runTime.Run(program);
  console.Finish();
  return exitCode;
}
