#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/unix/terminal/GiveBackStrings.h"
#include "platform/unix/terminal/TerminalInfo.h"
#include "runtime/PcKeys.h"
#include "tests/DescribedTerminal.h"

namespace morvel {
namespace {

using pc::Scan;
using test::Describe;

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

// What each terminal gets: xterm's private settings only where it takes them, 24-bit colour
// only where it can show it, the terminal's own strings and nothing in their place, and plain
// text where it cannot place the cursor.
TEST(TerminalInfoTest, EachTerminalGetsWhatItsEntryAndEnvironmentSay) {
  const std::map<std::string, std::string> truecolor = {{"COLORTERM", "truecolor"}};
  const std::map<std::string, std::string> emacs = {{"COLORTERM", "truecolor"},
                                                    {"INSIDE_EMACS", "28.2,term:0.96"}};
  const std::map<std::string, std::string> noColour = {{"COLORTERM", "truecolor"},
                                                       {"NO_COLOR", "1"}};
  const struct {
    const char* term;
    std::map<std::string, std::string> environment;
    bool placesCursor, xtermModes, directColour;
    int colours;
  } cases[] = {
      {"xterm-256color", {}, true, true, false, 256},
      {"xterm-256color", truecolor, true, true, true, 256},
      {"xterm-256color", emacs, true, false, false, 256},  // Emacs's terminal, as xterm
      {"eterm-color", truecolor, true, false, false, 8},
      {"screen", truecolor, true, false, false, 8},
      {"screen.xterm-256color", {}, true, true, false, 256},
      {"tmux-256color", {}, true, false, false, 256},  // no XT: tmux keeps Alt its own way
      {"linux", {}, true, false, false, 8},
      {"vt100", {}, true, false, false, 0},
      {"vt52", {}, true, false, false, 0},
      {"adm3a", {}, true, false, false, 0},
      {"dumb", {}, false, false, false, 0},
      {"unknown", {}, false, false, false, 8},               // generic: refused, plain text
      {"lpr", {}, false, false, false, 8},                   // hard-copy
      {"dumb-emacs-ansi", {}, false, false, false, 8},       // what editors' shell buffers use
      {"no-such-terminal", truecolor, true, true, true, 8},  // none here: xterm-like
      {"kitty", truecolor, true, false, true, 256},          // kitty logs 1036 as unsupported
      {"xterm-kitty-new", truecolor, true, false, true, 8},  // kitty's own name, none here
      {"xterm-256color", noColour, true, true, false, 0},    // NO_COLOR: as without colours
      {"no-such-terminal", noColour, true, true, false, 0},
      {"xterm-256color", {{"NO_COLOR", ""}}, true, true, false, 256},  // empty: not set
  };
  for (const auto& c : cases) {
    const TerminalStrings s = Describe(c.term, c.environment).strings;
    const std::string what = std::string(c.term) + (c.environment.empty() ? "" : " (set)");
    EXPECT_EQ(s.placesCursor, c.placesCursor) << what;
    if (!c.placesCursor) continue;
    EXPECT_EQ(s.xtermModes, c.xtermModes) << what;
    EXPECT_EQ(s.directColour, c.directColour) << what;
    EXPECT_EQ(s.colours, c.colours) << what;
    EXPECT_EQ(TakeString(s).find("1036") != std::string::npos, c.xtermModes) << what;
  }
  // No ANSI strings in place of those a terminal lacks: vt52 has no sgr0, no colours, no
  // alternate screen; it gets none.
  const TerminalStrings vt52 = Describe("vt52").strings;
  EXPECT_EQ(vt52.resetAttributes + vt52.foreground + vt52.background + vt52.enterScreen +
                vt52.clearScreen.substr(0, 2),
            "\x1bH");
  // Without colours, light backgrounds go in reverse video.
  EXPECT_EQ(Describe("wy50").strings.reverse, "\x1b`6\x1b)");
  // kitty, though not known here, gets xterm's screen modes, but not its keyboard settings.
  const TerminalStrings kitty = Describe("xterm-kitty").strings;
  EXPECT_EQ(kitty.enterScreen + kitty.hideCursor, "\x1b[?1049h\x1b[?25l");
}

// Asked whether it has the progressive keyboard protocol: terminals that take xterm's modes,
// kitty among them, never through a multiplexer or in Emacs, a console or a VT.
TEST(TerminalInfoTest, TheTerminalsAskedForTheKeyboardProtocol) {
  const struct {
    const char* term;
    std::map<std::string, std::string> environment;
    bool asked;
  } cases[] = {
      {"xterm-256color", {}, true},
      {"xterm", {}, true},
      {"kitty", {}, true},
      {"xterm-kitty-new", {}, true},
      {"no-such-terminal", {}, true},  // taken for an xterm-like one
      {"xterm-256color", {{"TMUX", "/tmp/tmux-0/default,1,0"}}, false},
      {"xterm-256color", {{"STY", "1.pts-0.host"}}, false},
      {"xterm-256color", {{"INSIDE_EMACS", "28.2,term:0.96"}}, false},
      {"screen.xterm-256color", {}, false},
      {"tmux-256color", {}, false},
      {"screen-256color", {}, false},
      {"linux", {}, false},
      {"vt220", {}, false},
      {"eterm-color", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(c.term, c.environment).strings.asksKeyboardProtocol, c.asked)
        << c.term << (c.environment.empty() ? "" : " (set)");
  }
}

// Hand-made entries whose cursor addressing terminfo's interpreter cannot evaluate safely (a
// string parameter, a division by a parameter): plain text, and no crash.
TEST(TerminalInfoTest, ACursorAddressThatCannotBeEvaluatedSafelyIsRefused) {
  char dir[] = "/tmp/morvel-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string source = std::string(dir) + "/odd.src";
  std::ofstream(source) << "odd-string|cup with a string parameter,\n"
                           "\tcup=\\E[%p1%s;%p2%dH, use=vt100,\n"
                           "odd-divide|cup dividing by a parameter,\n"
                           "\tcup=\\E[%p1%p2%/%d;%p2%dH, use=vt100,\n"
                           "odd-fine|cup dividing by a constant,\n"
                           "\tcup=\\E[%p1%{10}%/%d;%p2%dH, use=vt100,\n";
  ASSERT_EQ(std::system(("tic -x -o " + std::string(dir) + " " + source + " 2>/dev/null").c_str()),
            0);
  EXPECT_FALSE(Describe("odd-string", {{"TERMINFO", dir}}).strings.placesCursor);
  EXPECT_FALSE(Describe("odd-divide", {{"TERMINFO", dir}}).strings.placesCursor);
  EXPECT_TRUE(Describe("odd-fine", {{"TERMINFO", dir}}).strings.placesCursor);
  std::filesystem::remove_all(dir);
}

// A compiled entry whose first extended capability's name points far outside the entry, as a
// corrupt file's may: libtinfo faults looking up any extended capability in it (tput too). The
// terminal is taken for one that has no entry, and nothing crashes.
TEST(TerminalInfoTest, AnEntryTooCorruptToReadIsTakenForNone) {
  char dir[] = "/tmp/morvel-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string source = std::string(dir) + "/corrupt.src";
  std::ofstream(source) << "morvel-corrupt|extended capabilities,\n"
                           "\tRGB, Tc, XT, colors#0x1000000, use=xterm-256color,\n";
  ASSERT_EQ(std::system(("tic -x -o " + std::string(dir) + " " + source + " 2>/dev/null").c_str()),
            0);
  const std::string compiled = std::string(dir) + "/m/morvel-corrupt";
  std::string entry;
  {
    std::ifstream in(compiled, std::ios::binary);
    entry.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The compiled layout: a header of six 16-bit numbers, the names, the booleans (to an even
  // offset), the numbers (4 bytes each in the 32-bit format), the strings' offsets and table
  // (to an even offset); then the extended header of five, its booleans (to an even offset),
  // numbers and strings' offsets, and the offsets of the extended names.
  const auto number = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(entry[at]) |
                                    static_cast<unsigned char>(entry[at + 1]) << 8);
  };
  const auto even = [](std::size_t at) { return at + at % 2; };
  const std::size_t width = number(0) == 01036 ? 4 : 2;
  std::size_t at =
      even(12 + number(2) + number(4)) + number(6) * width + number(8) * 2 + number(10);
  at = even(at);
  const std::size_t extendedBooleans = number(at), extendedNumbers = number(at + 2),
                    extendedStrings = number(at + 4);
  at = even(at + 10 + extendedBooleans) + extendedNumbers * width + extendedStrings * 2;
  ASSERT_LT(at + 1, entry.size());
  entry[at + 1] = '\x7e';  // the first name's offset, 32 KB on
  std::ofstream(compiled, std::ios::binary | std::ios::trunc) << entry;
  // The entry does fault libtinfo here, or the test tells nothing.
  const int tput = std::system(
      ("TERMINFO=" + std::string(dir) + " tput -T morvel-corrupt RGB >/dev/null 2>&1").c_str());
  if (!(WIFEXITED(tput) && WEXITSTATUS(tput) > 128) && !WIFSIGNALED(tput)) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "this libtinfo reads the corrupt entry without a fault";
  }
  const TerminalDescription d = Describe("morvel-corrupt", {{"TERMINFO", dir}});
  EXPECT_TRUE(d.strings.placesCursor);
  EXPECT_EQ(d.strings.cursorAddress, "\x1b[%i%p1%d;%p2%dH");
  EXPECT_EQ(d.strings.enterScreen, "\x1b[?1049h");
  EXPECT_EQ(d.strings.colours, 8);
  EXPECT_FALSE(d.strings.directColour);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvel
