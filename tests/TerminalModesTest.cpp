#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/unix/terminal/Terminal.h"
#include "tests/DescribedTerminal.h"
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

// What `tput` says a terminal's capability is: terminfo's own word, not the viewer's.
std::string Tput(const std::string& term, const char* capability) {
  std::string text;
  if (std::FILE* tput =
          popen(("tput -T " + term + " " + capability + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, tput)) > 0;)
      text.append(buffer, n);
    pclose(tput);
  }
  return text;
}

// Real entries: the start sets the entry's screen, keypad and cursor modes (and xterm's Alt
// setting, saved first), and giving back undoes each, the last taken first, so that none is
// left changed; the Alt setting is restored, never switched off.
TEST(TerminalModesTest, GivingBackUndoesEveryModeTheStartSet) {
  const struct {
    const char* term;
    bool xterm;
  } cases[] = {
      {"xterm-256color", true},
      {"screen-256color", false},
      {"rxvt-unicode-256color", false},
      {"linux", false},
  };
  for (const auto& c : cases) {
    const TerminalStrings strings = test::Describe(c.term).strings;
    const std::string alt = c.xterm ? "\x1b[?1036s\x1b[?1036h" : "";
    const std::string altBack = c.xterm ? "\x1b[?1036r" : "";
    EXPECT_EQ(TakeString(strings),
              Tput(c.term, "smcup") + Tput(c.term, "smkx") + alt + Tput(c.term, "civis"))
        << c.term;
    EXPECT_TRUE(GiveBackString(strings, 25)
                    .ends_with("\r\n" + Tput(c.term, "cnorm") + altBack + Tput(c.term, "rmkx") +
                               Tput(c.term, "rmcup")))
        << c.term;
  }
}

}  // namespace
}  // namespace morvel
