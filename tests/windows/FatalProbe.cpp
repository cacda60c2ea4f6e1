// The Windows console's side of the fatal report: a program whose error trap itself fails, from
// the report through the prompt to the exit status, outside the viewer. With "crash" it
// crashes instead, at the first key, once its screen is shown.
#include <string_view>

#include "platform/windows/host/StandardHandles.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"

namespace {

using namespace morvel;

class FailingTrapProgram : public Program {
 public:
  FailingTrapProgram(TextScreen& screen, RunTime& runTime, KeyPort& keys, bool crash)
      : screen_(screen), runTime_(runTime), keys_(keys), crash_(crash) {}
  void Main() override {
    screen_.SetScreenMode(0);
    screen_.SetColours(15, 1);
    screen_.ClearScreen();
    screen_.WriteText("before the error");
    runTime_.ArmErrorTrap(trap_, [this] { screen_.SetCursor(0, 1, 0); });  // refused: row 0
    if (crash_) {
      while (!keys_.TakeKey()) keys_.WaitForKey();
      RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    RaiseError(4);
  }
  void ClearVariables() override { trap_ = {}; }
  ProgramErrorTrap& ErrorTrapSlot() override { return trap_; }

 private:
  TextScreen& screen_;
  RunTime& runTime_;
  KeyPort& keys_;
  bool crash_;
  ProgramErrorTrap trap_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  TextScreen screen;
  StandardHandles handles(screen);
  handles.Keys().Start();
  RunTime runTime(handles, screen);
  FailingTrapProgram program(screen, runTime, handles.Keys(),
                             argc > 1 && std::wstring_view(argv[1]) == L"crash");
  const int exitCode = runTime.Run(program);
  handles.Finish();
  return exitCode;
}
