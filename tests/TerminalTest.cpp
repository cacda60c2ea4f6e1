#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>

#include "tests/Redirected.h"
#include "tests/TerminalHarness.h"
#include "viewer/DocumentText.h"

namespace morvel {
namespace {

using test::TerminalHarness;

const std::string kMorvel = MORVEL_BINARY;
const std::string kPgDn = "\x1b[6~", kPgUp = "\x1b[5~", kHome = "\x1bOH";

std::string LineText(int line) {
  const std::string_view record = DocumentText::Records()[static_cast<std::size_t>(line - 1)];
  return record.empty() ? "" : std::string(9, ' ') + std::string(record.substr(1));
}

std::string Legend(int page) {
  return "PAGE  " + std::to_string(page) +
         "  ESC = QUIT  P = PRINT  PAGEUP \u2191 PAGEDOWN \u2193   SPCBAR = \u2193   HOME = Page 1";
}

// Every cell of the screen: rows 1 to 23 from `firstLine` (row 1 blank when `blankFirst`),
// row 24 blank, the legend, and the colours of all of them.
void ExpectPage(const TerminalHarness& t, int firstLine, int page, bool blankFirst) {
  for (int row = 1; row <= 23; ++row) {
    const std::string text = row == 1 && blankFirst ? "" : LineText(firstLine + row - 1);
    EXPECT_EQ(t.Row(row), text) << "row " << row;
  }
  EXPECT_EQ(t.Row(24), "");
  EXPECT_EQ(t.Row(25), Legend(page));
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char* colours = row < 25 ? "FFFFFF/0000AA" : column <= 8 ? "000000/AAAAAA" : "AA0000/AAAAAA";
      ASSERT_EQ(t.Colours(row, column), colours) << "row " << row << " column " << column;
    }
  }
  EXPECT_FALSE(t.CursorVisible());
}

void StartAndWait(TerminalHarness& t, std::map<std::string, std::string> environment = {},
                  int legendRow = 25) {
  t.Show("earlier output\r\n$ ");
  t.Start(kMorvel, std::move(environment));
  ASSERT_TRUE(t.WaitForText(legendRow, "PAGE  1"));
  t.Settle();
}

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
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Settle();
  ExpectPage(t, 24, 2, true);
  t.Send(kPgDn);
  ASSERT_TRUE(t.WaitForText(25, "PAGE  3"));
  t.Settle();
  ExpectPage(t, 47, 3, true);
  t.Send(kPgUp);
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Settle();
  ExpectPage(t, 24, 2, true);
  t.Send(kHome);
  ASSERT_TRUE(t.WaitForText(25, "PAGE  1"));
  t.Settle();
  ExpectPage(t, 1, 1, true);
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
  ASSERT_TRUE(t.WaitFor([&] { return t.Row(2) == LineText(2) && t.Row(1).empty(); }));
  t.Settle();
  ExpectPage(t, 1, 1, false);
  t.Send("    ");  // in one write: the third restarts, the fourth pages down
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Settle();
  ExpectPage(t, 24, 2, true);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

TEST(TerminalTest, ASmallTerminalKeepsTheLegendInView) {
  TerminalHarness t(24, 70);
  StartAndWait(t, {}, 24);
  EXPECT_EQ(t.Row(1), LineText(2));  // screen rows 2 to 25
  EXPECT_EQ(t.Row(22), LineText(23));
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

TEST(TerminalTest, EndingSignalsGiveTheTerminalBack) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
    TerminalHarness t;
    StartAndWait(t);
    kill(t.Pid(), signal);
    const int status = t.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal);
    EXPECT_EQ(WTERMSIG(status), signal);
    if (signal == SIGHUP) continue;  // the terminal is gone: nothing to give back
    ExpectTerminalGivenBack(t);
  }
}

TEST(TerminalTest, StopAndContinue) {
  TerminalHarness t;
  StartAndWait(t);
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  kill(t.Pid(), SIGTSTP);
  ASSERT_TRUE(t.WaitStopped());
  ExpectTerminalGivenBack(t);
  kill(t.Pid(), SIGCONT);
  ASSERT_TRUE(t.WaitFor([&] { return t.AltScreen() && t.Row(25).starts_with("PAGE  2"); }));
  t.Settle();
  ExpectPage(t, 24, 2, true);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  ExpectTerminalGivenBack(t);
}

TEST(TerminalTest, CtrlCCtrlBreakAndCtrlZDoNotEndTheViewer) {
  TerminalHarness t;
  StartAndWait(t);
  t.Send("\x03\x1a\x1c");
  kill(t.Pid(), SIGINT);  // Ctrl+Break
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

std::string RedirectedPage(int first, int last, int page) {
  std::string bytes;
  for (int line = first; line <= last; ++line) {
    const std::string_view record = DocumentText::Records()[static_cast<std::size_t>(line - 1)];
    bytes += std::string(record.empty() ? "" : record.substr(1)) + "\r\n";
  }
  bytes += "         ESC = QUIT  P = PRINT  PAGEUP \x18 PAGEDOWN \x19   SPCBAR = \x19   HOME = Page 1";
  bytes += "\r\nPAGE  " + std::to_string(page) + " ";
  return bytes;
}

TEST(RedirectedTest, SpaceThenEscWritesTwoPagesOfText) {
  const auto run = test::RunRedirected(kMorvel, " \x1b");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.output, RedirectedPage(1, 23, 1) + RedirectedPage(24, 46, 2));
}

TEST(RedirectedTest, TheEndOfInputEndsTheViewer) {
  const auto run = test::RunRedirected(kMorvel, "");
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.output, RedirectedPage(1, 23, 1));
}

TEST(RedirectedTest, RandomInputNeverCrashesTheViewer) {
  std::mt19937 random(20261221);
  std::string input(100000, '\0');
  for (char& c : input) c = static_cast<char>(random() & 0xFF);
  for (char& c : input) {
    if (c == '\x1b' || c == 'p' || c == 'P') c = ' ';  // keep it running to the end of input
  }
  const auto run = test::RunRedirected(kMorvel, input, {{"LPT1", "/nonexistent/lp"}});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_TRUE(run.output.ends_with("HOME = Page 1\r\nPAGE  1 ") ||
              run.output.ends_with("HOME = Page 1\r\nPAGE  2 ") ||
              run.output.ends_with("HOME = Page 1\r\nPAGE  3 "));
}

}  // namespace
}  // namespace morvel
