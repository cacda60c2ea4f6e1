#include <gtest/gtest.h>

#include <string>

#include "platform/unix/terminal/Terminal.h"
#include "tests/ReadableStrings.h"

namespace morvel {
namespace {

using test::ReadableStrings;

TEST(TerminalModesTest, TakingSetsTheProgramsModesInOrder) {
  EXPECT_EQ(TakeString(ReadableStrings()), "<enter><keypad>\x1b[?1036s\x1b[?1036h<hide>");
}

TEST(TerminalModesTest, GivingBackEndsOnAFreshLineBelowThePageAndLeavesTheScreen) {
  EXPECT_EQ(GiveBackString(ReadableStrings(), 25),
            "<reset><24,0>\r\n<show>\x1b[?1036r<nokeypad><exit>");
  // In a shorter terminal the last row shown is its own last row.
  EXPECT_TRUE(GiveBackString(ReadableStrings(), 10).starts_with("<reset><9,0>\r\n"));
}

// Every setting the start changes is put back, the last taken first, so that none is left
// changed; xterm's Alt setting is saved and restored, not switched off.
TEST(TerminalModesTest, GivingBackUndoesEveryModeTheStartSet) {
  std::string taken, givenBack;
  for (const TerminalMode& mode : TerminalModes(ReadableStrings())) {
    EXPECT_FALSE(mode.take.empty());
    EXPECT_FALSE(mode.giveBack.empty()) << "nothing gives back " << mode.take;
    taken += mode.take;
    givenBack = mode.giveBack + givenBack;
  }
  EXPECT_EQ(TakeString(ReadableStrings()), taken);
  EXPECT_TRUE(GiveBackString(ReadableStrings(), 25).ends_with(givenBack));
  EXPECT_NE(taken.find("\x1b[?1036s"), std::string::npos);
  EXPECT_EQ(givenBack.find("\x1b[?1036l"), std::string::npos);
}

}  // namespace
}  // namespace morvel
