#include <gtest/gtest.h>

#include <new>
#include <string>

#include "tests/ScreenDump.h"
#include "tests/ViewerMachine.h"

namespace morvel {
namespace {

using namespace test;

TEST(LocalTrapTest, AFailedPrintLeavesNoErrorBehind) {
  Machine m;
  m.port.failAt = 3;
  bool checked = false;
  m.keys.onKey = [&](const std::string&) {
    if (m.port.writes >= 3 && !checked) {
      checked = true;
      EXPECT_EQ(m.runTime.CurrentError(), 0);
    }
  };
  EXPECT_EQ(m.Run({"p", " ", " ", " "}), 0);  // the page down on page 3 still restarts
  EXPECT_TRUE(checked);
  EXPECT_EQ(Dump(m.screen), kStartView);
  EXPECT_EQ(m.port.bytes, "  ");
}

// Runs out of storage once outside any local trap, once inside one.
struct StorageHungryProgram : Program {
  explicit StorageHungryProgram(RunTime& r) : runTime(r) {}
  void Main() override {
    ++runs;
    runTime.ArmErrorTrap(trap, [this] {
      trapped = runTime.CurrentError();
      RestartProgram();
    });
    if (runs == 1) throw std::bad_alloc();
    runTime.WithLocalErrorTrap([] { throw std::bad_alloc(); });
    EndProgram();
  }
  void ClearVariables() override { trap = {}; }
  ProgramErrorTrap& ErrorTrapSlot() override { return trap; }
  RunTime& runTime;
  ProgramErrorTrap trap;
  int runs = 0;
  int trapped = 0;
};

TEST(LocalTrapTest, OutOfStringSpaceGoesToWhicheverTrapIsArmed) {
  TextScreen screen;
  FakeHost host;
  RunTime runTime(host, screen);
  StorageHungryProgram program(runTime);
  EXPECT_EQ(runTime.Run(program), 0);
  EXPECT_EQ(program.trapped, 14);  // the program-wide trap, which restarted
  EXPECT_EQ(program.runs, 2);      // the local trap took the second and the program went on
}

}  // namespace
}  // namespace morvel
