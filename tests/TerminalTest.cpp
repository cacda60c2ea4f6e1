#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <thread>

#include "tests/Redirected.h"
#include "tests/StartedViewer.h"

namespace morvel {
namespace {

using test::ExpectPage;
using test::ExpectPageShown;
using test::kMorvel;
using test::Legend;
using test::ShownLine;
using test::StartAndWait;
using test::TerminalHarness;

const std::string kPgDn = "\x1b[6~", kPgUp = "\x1b[5~", kHome = "\x1bOH";

void ExpectTerminalGivenBack(const TerminalHarness& t) {
  EXPECT_TRUE(t.TermiosAsBefore());
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.Row(1), "earlier output");
}

TEST(TerminalTest, PagesThroughTheSheetAndGivesTheTerminalBack) {
  TerminalHarness t;
  StartAndWait(t);
  EXPECT_TRUE(t.AltScreen());
  ExpectPage(t, 1, 1, false);
  t.Send(" ");
  ExpectPageShown(t, 24, 2, true);
  t.Send(kPgDn);
  ExpectPageShown(t, 47, 3, true);
  t.Send(kPgUp);
  ExpectPageShown(t, 24, 2, true);
  t.Send(kHome);
  ExpectPageShown(t, 1, 1, true);
  t.Send("\x1b");
  const int status = t.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectTerminalGivenBack(t);
}

TEST(TerminalTest, PagingDownFromPage3ShowsTheStartViewAndTypeAheadSurvives) {
  TerminalHarness t;
  StartAndWait(t);
  t.Send("  ");
  ASSERT_TRUE(t.WaitForText(25, "PAGE  3"));
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return t.Row(2) == ShownLine(2) && t.Row(1).empty(); }));
  t.Settle();
  ExpectPage(t, 1, 1, false);
  t.Send("    ");  // in one write: the third restarts, the fourth pages down
  ExpectPageShown(t, 24, 2, true);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

TEST(TerminalTest, OtherTerminalsDrawTheSamePageFromTheirTerminfo) {
  for (const char* term : {"vt100", "linux", "xterm", "screen", "no-such-terminal"}) {
    TerminalHarness t;
    StartAndWait(t, {{"TERM", term}, {"COLORTERM", ""}});
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(t.Row(row), ShownLine(row)) << term << " " << row;
    EXPECT_EQ(t.Row(25), Legend(1)) << term;
    EXPECT_EQ(t.Output().find("$<"), std::string::npos) << term << ": padding sent";
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << term;
  }
}

// NO_COLOR: no colour at all, the page as a monochrome screen shows it: bright white in bold,
// the legend's light grey in reverse video.
TEST(TerminalTest, NoColorDrawsThePageAsOnATerminalWithoutColours) {
  TerminalHarness t;
  StartAndWait(t, {{"NO_COLOR", "1"}});
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(t.Row(row), ShownLine(row)) << row;
  EXPECT_EQ(t.Row(25), Legend(1));
  for (const auto& [row, column] : {std::pair{1, 1}, {3, 40}, {25, 1}, {25, 80}}) {
    EXPECT_EQ(t.Colours(row, column), "default/default") << row << "," << column;
  }
  EXPECT_TRUE(t.Bold(3, 40));
  EXPECT_FALSE(t.Reversed(3, 40));
  EXPECT_TRUE(t.Reversed(25, 1));
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

// Where smcup is missing or ignored, the page stays and the shell goes on below it.
TEST(TerminalTest, WithoutAnAlternateScreenTheShellGoesOnOnAFreshLine) {
  TerminalHarness t;
  StartAndWait(t, {{"TERM", "vt100"}});
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  EXPECT_TRUE(t.TermiosAsBefore());
  EXPECT_EQ(t.Row(24), Legend(1));  // scrolled up by the line end
  EXPECT_EQ(t.Row(23), "");
  EXPECT_EQ(t.Row(22), ShownLine(23));
  EXPECT_EQ(t.Row(25), "");
  EXPECT_EQ(t.Cursor().row, 24);
  EXPECT_EQ(t.Cursor().col, 0);
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.Colours(25, 1), "default/default");
}

// GNU screen hands COLORTERM on from the terminal it runs in, but drops 24-bit colour.
TEST(TerminalTest, InsideGnuScreenTheSixteenColoursAreUsed) {
  for (auto environment : {std::map<std::string, std::string>{{"TERM", "screen"}},
                           {{"TERM", "screen-256color"}, {"STY", "1234.pts-0.host"}},
                           {{"TERM", "xterm-256color"}, {"STY", "1234.pts-0.host"}}}) {
    TerminalHarness t;
    environment["COLORTERM"] = "truecolor";
    StartAndWait(t, environment);
    EXPECT_EQ(t.Output().find("38;2;"), std::string::npos) << environment["TERM"];
    EXPECT_NE(t.Output().find("\x1b[44m"), std::string::npos) << environment["TERM"];
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  }
  // tmux, which also calls itself screen, passes 24-bit colour on.
  TerminalHarness t;
  StartAndWait(t, {{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,1,0"}});
  EXPECT_NE(t.Output().find("\x1b[48;2;0;0;170m"), std::string::npos);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

// A terminal that cannot place the cursor gets each page as redirected output has it, while
// its keys are still read one by one.
TEST(TerminalTest, ATerminalThatCannotPlaceTheCursorGetsPlainText) {
  TerminalHarness t;
  t.Start(kMorvel, {{"TERM", "dumb"}});
  ASSERT_TRUE(t.WaitFor([&] { return t.Output().find("PAGE  1") != std::string::npos; }));
  t.Send(" ");
  ASSERT_TRUE(t.WaitFor([&] { return t.Output().find("PAGE  2") != std::string::npos; }));
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  EXPECT_TRUE(t.TermiosAsBefore());
  // Byte for byte the redirected pages, but that the pty's ONLCR puts a CR before each LF, that
  // a terminal gets the PC's glyphs as its own characters (the arrows in UTF-8), and that the
  // end leaves the shell on a fresh line, not on the legend's.
  std::string expected;
  for (const char c : test::RunRedirected(kMorvel, " \x1b").output + "\r\n") {
    expected += c == '\n'     ? "\r\n"
                : c == '\x18' ? "\u2191"
                : c == '\x19' ? "\u2193"
                              : std::string(1, c);
  }
  EXPECT_EQ(t.Output(), expected);
}

// ESCDELAY sets how long an Esc waits for the rest of a sequence, as in curses programs.
TEST(TerminalTest, ASequenceCutByASlowLinkWithinEscDelayIsOneKey) {
  TerminalHarness t;
  StartAndWait(t, {{"ESCDELAY", "400"}});
  t.Send("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t.Send("[6~");
  ExpectPageShown(t, 24, 2, true);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

// With no erase character (stty erase undef) the DEL byte is still Backspace, and the NUL
// byte (Ctrl+Space) is no Backspace: after a letter it does not start the viewer again.
TEST(TerminalTest, WithoutAnEraseCharacterCtrlSpaceIsNotBackspace) {
  TerminalHarness t;
  t.ChangeLine([](termios& line) { line.c_cc[VERASE] = _POSIX_VDISABLE; });
  StartAndWait(t);
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Send(std::string("a\0", 2));
  t.Settle();
  EXPECT_TRUE(t.Row(25).starts_with("PAGE  2")) << t.Row(25);
  t.Send("a\x7f");  // a letter, then Backspace: page 1 again
  EXPECT_TRUE(t.WaitForText(25, "PAGE  1"));
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

TEST(TerminalTest, ASmallTerminalKeepsTheLegendInView) {
  TerminalHarness t(24, 70);
  StartAndWait(t, {}, 24);
  EXPECT_EQ(t.Row(1), ShownLine(2));  // screen rows 2 to 25
  EXPECT_EQ(t.Row(22), ShownLine(23));
  EXPECT_EQ(t.Row(24), Legend(1).substr(0, 70 + 2 * 3));  // 70 columns; two arrows in them
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

TEST(TerminalTest, CellsBeyondTheScreenKeepTheTerminalsColours) {
  TerminalHarness t(30, 100);
  StartAndWait(t);
  ExpectPage(t, 1, 1, false);
  EXPECT_EQ(t.Colours(26, 1), "default/default");
  EXPECT_EQ(t.Colours(1, 81), "default/default");
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

TEST(TerminalTest, AResizeRedrawsEverything) {
  TerminalHarness t;
  StartAndWait(t);
  t.Resize(24, 80);
  ASSERT_TRUE(t.WaitForText(24, "PAGE  1"));
  t.Settle();
  EXPECT_EQ(t.Row(1), ShownLine(2));
  t.Resize(25, 80);
  ExpectPageShown(t, 1, 1, false);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

TEST(TerminalTest, TheFatalReportWaitsForAKeyAndStaysInSightAfterTheEnd) {
  TerminalHarness t;
  t.Show("earlier output\r\n$ ");
  t.Start(FATAL_PROBE_BINARY);
  ASSERT_TRUE(t.WaitFor([&] {
    for (int row = 1; row <= 25; ++row) {
      if (t.Row(row).find("Press any key to return to system") != std::string::npos) return true;
    }
    return false;
  }));
  EXPECT_TRUE(t.AltScreen());
  EXPECT_EQ(t.Row(1).substr(0, 16), "before the error");
  // It waits: no key yet, no end.
  t.Settle(std::chrono::milliseconds(300));
  ASSERT_FALSE(t.Ended()) << "the report did not wait for a key";
  // The wait empties the type-ahead first: a key typed as the prompt appears may go with it.
  for (int i = 0; i < 5; ++i) {
    t.Send("x");
    t.Settle(std::chrono::milliseconds(100));
  }
  const int status = t.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  ExpectTerminalGivenBack(t);
  // On the user's own screen: the report, below what was there.
  EXPECT_TRUE(std::regex_match(t.Row(3), std::regex("Illegal function call in module MORVEL "
                                                    "at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << t.Row(2) << "|" << t.Row(3);
}

// Stopped, by SIGTSTP or by Ctrl+Z as in less or vim: the terminal is given back and the shell
// has it; continued (fg), the viewer takes it again and draws the page as it was.
TEST(TerminalTest, StopAndContinue) {
  for (const bool key : {false, true}) {
    TerminalHarness t;
    StartAndWait(t);
    t.Send(" ");
    ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
    if (key) {
      t.Send("\x1a");
    } else {
      kill(t.Pid(), SIGTSTP);
    }
    ASSERT_TRUE(t.WaitStopped()) << (key ? "Ctrl+Z" : "SIGTSTP");
    ExpectTerminalGivenBack(t);
    kill(t.Pid(), SIGCONT);
    ASSERT_TRUE(t.WaitFor([&] { return t.AltScreen() && t.Row(25).starts_with("PAGE  2"); }));
    t.Settle();
    ExpectPage(t, 24, 2, true);
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
    ExpectTerminalGivenBack(t);
  }
}

TEST(TerminalTest, CtrlCCtrlBreakAndCtrlBackslashDoNotEndTheViewer) {
  TerminalHarness t;
  StartAndWait(t);
  t.Send("\x03\x1c");
  kill(t.Pid(), SIGINT);  // Ctrl+Break
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

// The locale that names the characters: LC_ALL, else LC_CTYPE, else LANG (an empty one is
// none). UTF-8 gets the PC's arrows as UTF-8, any other locale ASCII look-alikes.
TEST(TerminalTest, TheLocalesCharactersDecideTheArrows) {
  const std::string utf8 = test::LegendAfterPage(test::kUtf8Up, test::kUtf8Down);
  const std::string ascii = test::LegendAfterPage("^", "v");
  const struct {
    std::map<std::string, std::string> environment;
    std::string legend;
  } cases[] = {
      {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}, ascii},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "C"}, {"LANG", "C.UTF-8"}}, ascii},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, utf8},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "en_US.utf8"}}, utf8},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "de_DE.ISO-8859-1"}}, ascii},
      {{{"LC_ALL", "POSIX"}}, ascii},
  };
  for (const auto& c : cases) {
    TerminalHarness t;
    StartAndWait(t, c.environment);
    EXPECT_EQ(t.Row(25), "PAGE  1" + c.legend) << testing::PrintToString(c.environment);
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  }
}

}  // namespace
}  // namespace morvel
