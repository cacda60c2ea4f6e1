#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/terminal/TerminalInfo.h"
#include "runtime/PcKeys.h"

namespace morvel {
namespace {

using pc::Scan;

// The description of terminal `term`, read as the viewer reads it.
TerminalDescription Describe(const char* term) {
  const char* saved = std::getenv("TERM");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TERM", term, 1);
  const int fd = open("/dev/null", O_WRONLY);
  TerminalDescription description = DescribeTerminal(fd, true);
  close(fd);
  if (saved != nullptr) {
    setenv("TERM", before.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  return description;
}

// xterm's own key strings, as its terminfo entry lists them, each the PC key it stands for.
TEST(TerminalInfoTest, TheTerminalsKeyStringsAreItsPcKeys) {
  const TerminalDescription xterm = Describe("xterm");
  const struct {
    const char* sequence;
    std::string key;
  } cases[] = {
      {"\x1bOA", Scan(pc::kUp)},    {"\x1bOB", Scan(pc::kDown)},     {"\x1bOD", Scan(pc::kLeft)},
      {"\x1bOC", Scan(pc::kRight)}, {"\x1bOH", Scan(pc::kHome)},     {"\x1bOF", Scan(pc::kEnd)},
      {"\x1b[5~", Scan(pc::kPgUp)}, {"\x1b[6~", Scan(pc::kPgDn)},    {"\x1b[2~", Scan(pc::kIns)},
      {"\x1b[3~", Scan(pc::kDel)},  {"\x1b[Z", Scan(pc::kShiftTab)}, {"\x1bOM", "\r"},
      {"\x1bOP", Scan(pc::kF1)},    {"\x1b[15~", Scan(pc::kF1 + 4)}, {"\x1b[24~", Scan(pc::kF12)}};
  for (const auto& c : cases) {
    const auto found = xterm.keys.find(c.sequence);
    ASSERT_NE(found, xterm.keys.end()) << testing::PrintToString(c.sequence);
    EXPECT_EQ(found->second, c.key) << testing::PrintToString(c.sequence);
  }
}

TEST(TerminalInfoTest, TheStringsAreTheEntrysOwnAndANamelessTerminalIsAnsi) {
  const TerminalDescription xterm = Describe("xterm-256color");
  EXPECT_EQ(xterm.strings.cursorAddress, "\x1b[%i%p1%d;%p2%dH");
  EXPECT_EQ(xterm.strings.enterScreen, "\x1b[?1049h\x1b[22;0;0t");
  EXPECT_EQ(xterm.strings.colours, 256);
  EXPECT_TRUE(xterm.strings.placesCursor);
  EXPECT_FALSE(xterm.strings.eraseCharacters.empty());
  // dumb cannot place the cursor: it gets plain text.
  EXPECT_FALSE(Describe("dumb").strings.placesCursor);
  // No entry at all: the sequences nearly every terminal knows.
  const TerminalDescription unknown = Describe("no-such-terminal-anywhere");
  EXPECT_TRUE(unknown.strings.placesCursor);
  EXPECT_EQ(FormatCapability(unknown.strings.cursorAddress, 24, 0), "\x1b[25;1H");
  EXPECT_EQ(FormatCapability(unknown.strings.foreground, 4), "\x1b[34m");
}

}  // namespace
}  // namespace morvel
