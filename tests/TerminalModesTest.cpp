#include <gtest/gtest.h>
#include <termios.h>

#include <cstdio>
#include <string>

#include "platform/unix/terminal/GiveBackStrings.h"
#include "platform/unix/terminal/LineSettings.h"
#include "runtime/PcKeys.h"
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

// The raw mode from the user's own settings: which of them it changes, and the two cases that
// depend on the terminal (its keys, its strings' line feeds).
TEST(TerminalModesTest, TheRawModeFromTheUsersSettings) {
  termios cooked{};
  cooked.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE;
  cooked.c_iflag = ICRNL | IXON | BRKINT;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cc[VINTR] = 0x03;
  cooked.c_cc[VQUIT] = 0x1C;
  cooked.c_cc[VSUSP] = 0x1A;
  cooked.c_cc[VERASE] = 0x7F;
  cooked.c_cc[VMIN] = 0;
  cooked.c_cc[VTIME] = 5;
  const TerminalDescription xterm = test::Describe("xterm-256color");

  const termios raw = RawSettings(cooked, xterm);
  EXPECT_EQ(raw.c_lflag, tcflag_t{ISIG | ECHOE});   // no echo, no lines, no Ctrl+V
  EXPECT_EQ(raw.c_iflag, tcflag_t{BRKINT});         // Ctrl+S, Ctrl+Q and CR as bytes
  EXPECT_EQ(raw.c_oflag, tcflag_t{OPOST | ONLCR});  // the user's, where no string holds an LF
  EXPECT_EQ(raw.c_cc[VINTR], _POSIX_VDISABLE);      // Ctrl+C a key
  EXPECT_EQ(raw.c_cc[VQUIT], _POSIX_VDISABLE);      // Ctrl+\ a key
  EXPECT_EQ(raw.c_cc[VSUSP], 0x1A);                 // Ctrl+Z still suspends
  EXPECT_EQ(raw.c_cc[VERASE], 0x7F);
  EXPECT_EQ(raw.c_cc[VMIN], 1);  // a key at a time, waited for
  EXPECT_EQ(raw.c_cc[VTIME], 0);

  termios noSignals = cooked;  // the user's ISIG off: the suspend key works anyway
  noSignals.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  EXPECT_TRUE(RawSettings(noSignals, xterm).c_lflag & ISIG);

  const struct {
    const char* what;
    cc_t userSuspend;
    std::string ownKey;  // a key string of the terminal's own
    cc_t suspend;
  } suspends[] = {
      {"stty susp undef", _POSIX_VDISABLE, "", _POSIX_VDISABLE},
      {"a key of the terminal's sends ^Z", 0x1A, "\x1a", _POSIX_VDISABLE},
      {"^Y, with ^Z a key's", 0x19, "\x1a", 0x19},
  };
  for (const auto& c : suspends) {
    termios user = cooked;
    user.c_cc[VSUSP] = c.userSuspend;
    TerminalDescription terminal = xterm;
    if (!c.ownKey.empty()) terminal.keys[c.ownKey] = pc::Scan(pc::kHome);
    EXPECT_EQ(RawSettings(user, terminal).c_cc[VSUSP], c.suspend) << c.what;
  }

  // Strings with a line feed of their own, or cursor addressing in raw bytes: no output
  // processing, so that the line adds no CR.
  TerminalDescription feeds = xterm;
  feeds.strings.cursorRight = "\n";
  EXPECT_FALSE(RawSettings(cooked, feeds).c_oflag & OPOST);
  TerminalDescription rawBytes = xterm;
  rawBytes.strings.cursorAddress = "\x1bY%p1%' '%+%c%p2%' '%+%c";
  EXPECT_FALSE(RawSettings(cooked, rawBytes).c_oflag & OPOST);
}

}  // namespace
}  // namespace morvel
