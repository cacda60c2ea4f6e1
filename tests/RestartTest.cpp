#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "tests/ScreenDump.h"
#include "tests/ViewerMachine.h"

namespace morvel {
namespace {

using namespace test;

TEST(RestartTest, TypeAheadSurvivesARestart) {
  Machine m;
  EXPECT_EQ(m.Run({" ", " ", " ", " "}), 0);  // the third restarts, the fourth pages down
  EXPECT_EQ(Dump(m.screen), kPage2);
}

TEST(RestartTest, TheThousandthRestartBehavesLikeTheFirst) {
  Machine m;
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) keys.insert(keys.end(), {" ", " ", " "});
  keys.push_back(" ");
  EXPECT_EQ(m.Run(keys), 0);
  EXPECT_EQ(Dump(m.screen), kPage2);
  EXPECT_EQ(m.viewer.Variables().page, 2);
  EXPECT_EQ(m.viewer.Document().ReadCursor(), 47);
  EXPECT_EQ(m.runTime.CurrentError(), 0);
}

TEST(RestartTest, ARestartClosesThePrinterChannelButKeepsItsColumn) {
  Machine m;
  m.port.failAt = 25;  // line 1 is 12 bytes; line 2 fails after its margin, "*" and one blank
  EXPECT_EQ(m.Run({"p", " ", " ", " "}), 0);
  EXPECT_EQ(m.port.opens, 1);
  EXPECT_EQ(m.port.closes, 1);  // by the restart; the end finds it closed
  EXPECT_FALSE(m.printer.ChannelOpen());
  EXPECT_EQ(m.printer.Column(), 12);
}

// Memory that runs out is trapped as any error: the viewer starts again at page 1. Running out
// again straight after that restart would restart for ever: it ends, status 1, with one line.
TEST(RestartTest, MemoryRunningOutAgainRightAfterARestartEndsTheViewer) {
  for (const bool again : {false, true}) {
    Machine m;
    m.keys.onKey = [&](const std::string& key) {
      if (key == "m") throw std::bad_alloc();
    };
    const std::vector<std::string> keys = again ? std::vector<std::string>{" ", "m", "m", " "}
                                                : std::vector<std::string>{" ", "m", " "};
    const int status = m.Run(keys);
    if (again) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(m.host.errors, "morvel: out of memory\n");
      EXPECT_EQ(m.keys.keys.size(), 1u);  // nothing ran after it
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(m.host.errors, "");
      EXPECT_EQ(Dump(m.screen), kPage2);  // page 1 again after the restart, then Space
    }
    EXPECT_EQ(m.host.report, "") << again;
  }
}

}  // namespace
}  // namespace morvel
