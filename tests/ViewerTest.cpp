/*
 * Runs the whole viewer in memory and checks the screen it leaves, its exit status, its printer
 * traffic and its error reports. Machine wires screen, keyboard, printer and run time to fakes;
 * Run loads the typed keys and returns the run's status, and the final dump is compared with views
 * built from the document's own records. A test that must look or interfere in mid-run hooks
 * onKey, which sees the screen before the key takes effect. The last test replaces the viewer with
 * a small program that throws bad_alloc, to tell the program-wide trap from a local one.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "runtime/Keyboard.h"
#include "runtime/Printer.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"
#include "tests/Fakes.h"
#include "tests/ScreenDump.h"
#include "viewer/DocumentText.h"
#include "viewer/Viewer.h"

namespace morvel {
namespace {

using namespace test;

// The viewer on the model, with keys typed ahead and a fake printer.
struct Machine {
  Machine() {
    screen.SetClient(&display);
    runTime.AddChannel(printer);
  }
  int Run(std::vector<std::string> typed) {
    keys.keys.assign(typed.begin(), typed.end());
    return runTime.Run(viewer);
  }
  // Members are built in the order declared, so each one has to stay below those passed to its
  // constructor: keys before keyboard, port before printer, and viewer last.
  TextScreen screen;
  FailingDisplay display;
  ScriptedKeys keys;
  Keyboard keyboard{keys};
  FakePrinterPort port;
  Printer printer{port};
  FakeHost host;
  RunTime runTime{host, screen};
  Viewer viewer{screen, keyboard, printer, runTime};
};

std::string DocumentLine(int number) {
  // PageView may ask for lines beyond the document's end; those rows are expected blank.
  if (number < 1 || number > DocumentText::kLines) return "";
  std::string_view record = DocumentText::Records()[static_cast<std::size_t>(number - 1)];
  // The record's first character is not shown. Nine blanks come before the rest, so the text
  // starts in column 10.
  return record.empty() ? "" : std::string(9, ' ') + std::string(record.substr(1));
}

// Rows 1 to 23 show `firstRowLine` and the lines after it; row 24 is blank; the legend below.
std::string PageView(int firstRowLine, int page, bool firstRowBlank) {
  std::string dump;
  for (int row = 1; row <= 23; ++row) {
    const std::string text = row == 1 && firstRowBlank ? "" : DocumentLine(firstRowLine + row - 1);
    dump += (row < 10 ? "0" : "") + std::to_string(row) + "|" + text + "|1Fx80\n";
  }
  dump += "24||1Fx80\n";
  dump += "25|PAGE  " + std::to_string(page) +
          "  ESC = QUIT  P = PRINT  PAGEUP ^ PAGEDOWN v   SPCBAR = v   HOME = Page 1|70x8 74x72\n";
  dump += "cursor 25,9 hidden\n";
  return dump;
}

const std::string kStartView = PageView(1, 1, false);
const std::string kPage1 = PageView(1, 1, true);  // drawn over an earlier page
const std::string kPage2 = PageView(24, 2, true);
const std::string kPage3 = PageView(47, 3, true);

TEST(PagerTest, EachCommandShowsItsPage) {
  const struct {
    const char* what;
    std::vector<std::string> keys;
    const std::string& view;
  } cases[] = {
      {"start", {}, kStartView},
      {"page down", {" "}, kPage2},
      {"page down again", {" ", kPgDn}, kPage3},
      {"page up", {" ", " ", kPgUp}, kPage2},
      {"page up from page 2", {kPgDn, kPgUp}, kPage1},
      {"page up on page 1", {kPgUp}, kPage1},
      {"home on page 3", {" ", " ", kHome}, kPage1},
      {"home then page down", {" ", " ", kHome, " "}, kPage2},
      {"printing", {" ", "P"}, kPage1},
      {"page down on page 3", {" ", " ", " "}, kStartView},
      {"Up, Down, F1, Ctrl+Break do nothing", {Scan(72), Scan(80), Scan(59), Scan(0)}, kStartView},
      {"End restarts", {" ", kEnd}, kStartView},
  };
  for (const auto& c : cases) {
    Machine m;
    std::vector<std::string> keys = c.keys;
    // Esc ends the run without redrawing, so the dump shows what the keys before it left.
    keys.push_back(kEsc);
    EXPECT_EQ(m.Run(keys), 0) << c.what;
    EXPECT_EQ(Dump(m.screen), c.view) << c.what;
    EXPECT_TRUE(m.host.report.empty()) << c.what;
    EXPECT_EQ(m.display.restored, 1) << c.what;
  }
}

TEST(PagerTest, AnythingButACommandWordEndsTheViewer) {
  const std::vector<std::vector<std::string>> endings = {
      {kEsc}, {kEnter, kEsc}, {"a", kEsc}, {"a", "b", kEsc}};
  for (const auto& keys : endings) {
    Machine m;
    m.keys.keys.assign(keys.begin(), keys.end());
    m.keys.keys.push_back(" ");  // never reached
    EXPECT_EQ(m.runTime.Run(m.viewer), 0);
    // Exactly the extra blank is left: the viewer read everything up to Esc and nothing after it.
    EXPECT_EQ(m.keys.keys.size(), 1u);
    EXPECT_EQ(Dump(m.screen), kStartView);
  }
}

TEST(PagerTest, OnlyPagesOneToThreeAreEverNumbered) {
  Machine m;
  std::vector<int> pages;
  // The page number is the digit after "PAGE" and two blanks, in column 7 of row 25. It is read
  // before the key acts, so the first entry is the start page.
  m.keys.onKey = [&](const std::string&) { pages.push_back(m.screen.At(25, 7).character - '0'); };
  m.Run(std::vector<std::string>(10, " "));
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1}));
}

TEST(RestartTest, TypeAheadSurvivesARestart) {
  Machine m;
  // There is no Esc here: the run ends with status 0 once the typed keys are used up.
  EXPECT_EQ(m.Run({" ", " ", " ", " "}), 0);  // the third restarts, the fourth pages down
  EXPECT_EQ(Dump(m.screen), kPage2);
}

TEST(RestartTest, TheThousandthRestartBehavesLikeTheFirst) {
  Machine m;
  std::vector<std::string> keys;
  // Three blanks go from page 1 to 2, to 3, and then restart.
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

TEST(ErrorTrapTest, AnErrorWhileTheTrapRunsGivesTheFatalReport) {
  Machine m;
  m.keys.onKey = [&](const std::string& key) {
    // Armed only as End is handed over, so the page down before it runs normally.
    if (key == kEnd) m.display.armed = true;  // End's cursor placement fails first
  };
  EXPECT_EQ(m.Run({" ", kEnd, " "}), 255);
  // The whole report has to match, so text before or after it fails the test too.
  EXPECT_TRUE(std::regex_match(m.host.report,
                               std::regex("\r\nIllegal function call in module MORVEL at address "
                                          "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << m.host.report;
  EXPECT_EQ(m.keys.keys.size(), 1u);  // nothing ran after it
  EXPECT_EQ(m.host.keysAwaited, 0);   // redirected: no prompt
  EXPECT_EQ(m.display.restored, 1);
}

TEST(ErrorTrapTest, OnTheConsoleTheReportWaitsForAKey) {
  Machine m;
  m.host.console = true;
  m.display.error = 99;  // no text of its own
  m.keys.onKey = [&](const std::string&) { m.display.armed = true; };
  EXPECT_EQ(m.Run({kEnd}), 255);
  EXPECT_TRUE(m.host.report.starts_with("\r\nUnprintable error in module MORVEL at address "));
  EXPECT_EQ(m.host.written, "\r\nPress any key to return to system\r\n");
  EXPECT_EQ(m.host.keysAwaited, 1);
}

TEST(ErrorTrapTest, AnErrorBeforeTheTrapIsArmedGivesTheFatalReport) {
  Machine m;
  m.display.failModeSet = true;
  EXPECT_EQ(m.Run({" "}), 255);
  EXPECT_TRUE(m.host.report.starts_with("\r\nIllegal function call in module MORVEL"));
}

TEST(ErrorTrapTest, TheLocationNamesTheCallSiteAndStaysTheSame) {
  // This line and the next two must stay adjacent: the checks expect the second call one line
  // below the first, and __LINE__ two lines below it. The line number is in the low 16 bits, the
  // file's segment in the high ones.
  const std::uint32_t here = ErrorLocation(std::source_location::current());
  const std::uint32_t below = ErrorLocation(std::source_location::current());
  EXPECT_EQ(here & 0xFFFFu, static_cast<std::uint32_t>(__LINE__ - 2));
  EXPECT_EQ(below, here + 1);  // the same file: the same segment
  EXPECT_EQ(FormatLocation(0x00AB12CDu), "00AB:12CD");
}

TEST(LocalTrapTest, AFailedPrintLeavesNoErrorBehind) {
  Machine m;
  m.port.failAt = 3;
  bool checked = false;
  m.keys.onKey = [&](const std::string&) {
    // Looks once, at the first key asked for after the third write has failed. The check of the
    // flag after the run proves that this point was reached.
    if (m.port.writes >= 3 && !checked) {
      checked = true;
      EXPECT_EQ(m.runTime.CurrentError(), 0);
      EXPECT_FALSE(m.runTime.HandlerBusy());
    }
  };
  EXPECT_EQ(m.Run({"p", " ", " ", " "}), 0);  // the page down on page 3 still restarts
  EXPECT_TRUE(checked);
  EXPECT_EQ(Dump(m.screen), kStartView);
  EXPECT_EQ(m.port.bytes, "  ");
}

// Runs out of storage once outside any local trap, once inside one.
struct StorageHungryProgram : Program {
  explicit StorageHungryProgram(RunTime& r) : runTime(r) {}
  void Main() override {
    ++runs;
    runTime.ArmErrorTrap(trap, [this] {
      trapped = runTime.CurrentError();
      RestartProgram();
    });
    // Only the first run throws here; the trap then restarts the program, and the second run gets
    // as far as the local trap.
    if (runs == 1) throw std::bad_alloc();
    runTime.WithLocalErrorTrap([] { throw std::bad_alloc(); });
    EndProgram();
  }
  // The run count is deliberately left out: Main tells the runs apart by it, and clearing it would
  // make every run throw and restart again.
  void ClearVariables() override { trap = {}; }
  ProgramErrorTrap& ErrorTrapSlot() override { return trap; }
  RunTime& runTime;
  ProgramErrorTrap trap;
  int runs = 0;
  int trapped = 0;
};

TEST(LocalTrapTest, OutOfStringSpaceGoesToWhicheverTrapIsArmed) {
  TextScreen screen;
  FakeHost host;
  RunTime runTime(host, screen);
  StorageHungryProgram program(runTime);
  EXPECT_EQ(runTime.Run(program), 0);
  EXPECT_EQ(program.trapped, 14);  // the program-wide trap, which restarted
  EXPECT_EQ(program.runs, 2);      // the local trap took the second and the program went on
  EXPECT_EQ(ErrorText(14), "Out of string space");
}

}  // namespace
}  // namespace morvel
