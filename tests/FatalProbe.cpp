// A program on the real console whose error trap itself fails, for the fatal report's tests.
#include "platform/unix/host/StandardStreams.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"
#include "tests/FailingTrapProgram.h"

int main() {
  using namespace morvel;
  TextScreen screen;
  static SignalRestore restore;
  signals::Install(restore);
  StandardStreams streams(screen, restore);
  streams.Keyboard().KeyboardStart();
  RunTime runTime(streams.Host(), screen);
  test::FailingTrapProgram program(screen, runTime);
  const int exitCode = runTime.Run(program);
  streams.Finish();
  return exitCode;
}
