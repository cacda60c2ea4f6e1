/*
 * Checks that setting the mode already in force leaves the text, the attribute and the cursor
 * alone; the attribute first moves off 0x07, so a reset would show.
 */
#include <gtest/gtest.h>

#include "runtime/TextScreen.h"
#include "tests/ScreenDump.h"

namespace morvel {
namespace {

TEST(TextScreenModeTest, OnlyTheFirstModeSetBlanksTheScreen) {
  TextScreen screen;
  screen.SetScreenMode(0);
  EXPECT_EQ(screen.Attribute(), 0x07);
  screen.SetColours(15, 1);
  screen.ClearScreen();
  screen.WriteText("stays");
  screen.SetScreenMode(0);  // already in the mode: nothing happens
  EXPECT_EQ(test::RowText(screen, 1), "stays");
  EXPECT_EQ(screen.Attribute(), 0x1F);
  EXPECT_EQ(screen.CursorColumn(), 6);
}

}  // namespace
}  // namespace morvel
