// A program on the Windows console whose error trap itself fails, for the fatal report's tests.
// With "crash" it crashes instead, at the first key, once its screen is shown.
#include <string_view>

#include "platform/windows/host/StandardHandles.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"
#include "tests/FailingTrapProgram.h"

int wmain(int argc, wchar_t** argv) {
  using namespace morvel;
  TextScreen screen;
  StandardHandles handles(screen);
  KeyPort& keys = handles.Keys();
  keys.Start();
  RunTime runTime(handles.Host(), screen);
  const bool crash = argc > 1 && std::wstring_view(argv[1]) == L"crash";
  test::FailingTrapProgram program(screen, runTime, [&] {
    if (!crash) return;
    while (!keys.TakeKey()) keys.WaitForKey();
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  });
  const int exitCode = runTime.Run(program);
  handles.Finish();
  return exitCode;
}
