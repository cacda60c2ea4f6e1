#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/Terminal.h"

namespace morvel {
namespace {

// Control strings that read as what they do.
TerminalStrings Readable() {
  TerminalStrings s;
  s.enterScreen = "<enter>";
  s.exitScreen = "<exit>";
  s.hideCursor = "<hide>";
  s.showCursor = "<show>";
  s.resetAttributes = "<reset>";
  s.keypadOn = "<keypad>";
  s.keypadOff = "<nokeypad>";
  s.cursorAddress = "<%p1%d,%p2%d>";
  return s;
}

TEST(TerminalModesTest, TakingSetsTheProgramsModesInOrder) {
  EXPECT_EQ(TakeString(Readable()), "<enter><keypad>\x1b[?1036s\x1b[?1036h<hide>");
}

TEST(TerminalModesTest, GivingBackEndsOnAFreshLineBelowThePageAndLeavesTheScreen) {
  EXPECT_EQ(GiveBackString(Readable(), 25), "<reset><24,0>\r\n<show>\x1b[?1036r<nokeypad><exit>");
  // In a shorter terminal the last row shown is its own last row.
  EXPECT_TRUE(GiveBackString(Readable(), 10).starts_with("<reset><9,0>\r\n"));
}

// Every setting the start changes is put back, the last taken first, so that none is left
// changed; xterm's Alt setting is saved and restored, not switched off.
TEST(TerminalModesTest, GivingBackUndoesEveryModeTheStartSet) {
  std::string taken, givenBack;
  for (const TerminalMode& mode : TerminalModes(Readable())) {
    EXPECT_FALSE(mode.take.empty());
    EXPECT_FALSE(mode.giveBack.empty()) << "nothing gives back " << mode.take;
    taken += mode.take;
    givenBack = mode.giveBack + givenBack;
  }
  EXPECT_EQ(TakeString(Readable()), taken);
  EXPECT_TRUE(GiveBackString(Readable(), 25).ends_with(givenBack));
  EXPECT_NE(taken.find("\x1b[?1036s"), std::string::npos);
  EXPECT_EQ(givenBack.find("\x1b[?1036l"), std::string::npos);
}

}  // namespace
}  // namespace morvel
