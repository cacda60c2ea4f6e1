// morvel.exe in a console under wine: keys in as the console's key events, every cell read back
// by the harness, against the same screens as the Unix tests.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/PrintServer.h"
#include "tests/PrinterLine.h"
#include "tests/Redirected.h"
#include "tests/Sheet.h"
#include "tests/ViewerMachine.h"
#include "tests/support/TerminalHarness.h"

namespace morvel {
namespace {

using test::kPage1;
using test::kPage2;
using test::kPage3;
using test::kStartView;

// The console's key events: scan code, character, shift state (hex), as the harness types them.
// What a process that crashed on an access violation ends with.
constexpr long long kAccessViolation = 0xC0000005;
const std::string kPgDn = "key 51 0 100", kPgUp = "key 49 0 100", kHome = "key 47 0 100",
                  kSpace = "key 39 20 0", kPrint = "key 19 70 0", kEsc = "key 1 1b 0";
const std::string kLegend = test::LegendAfterPage("^", "v");

std::string WaitForPage(int page) { return "wait 25 PAGE  " + std::to_string(page) + kLegend; }

// Wine as every run here has it: the tests' prefix (from WINEPREFIX, which the test's
// environment gives) with its folder as HOME, quiet, a crash never held in the debugger, and
// the libraries named in `overrides` ("NAME=n,b;...") wine's load order for them.
std::string Wine(const std::string& overrides = "") {
  const std::filesystem::path prefix = std::getenv("WINEPREFIX");
  return "HOME='" + prefix.parent_path().string() + "' WINEDEBUG=-all WINEDLLOVERRIDES='" +
         overrides + "winedbg.exe=d' timeout 120 wine ";
}

// What a run of the harness printed: the screens it dumped, the exit code, and all of it (the
// viewer's standard error among it).
struct HarnessRun {
  std::vector<std::string> screens;
  std::optional<long long> exitCode;
  std::vector<std::string> inputModes;  // each "mode" command's answer
  std::vector<std::string> sizes;       // each "size" command's answer
  std::vector<std::string> texts;       // each "text" command's row, in UTF-8
  std::string output;
  double seconds = 0;  // how long the run took
};

// Runs `program` (morvel.exe where not said) in the harness with `script`, one command a line;
// `environment` is set for it, `options` are the harness's own, and `overrides` wine's.
HarnessRun RunScript(const std::vector<std::string>& script,
                     const std::vector<std::pair<std::string, std::string>>& environment = {},
                     const std::string& program = MORVEL_EXE, const std::string& options = "",
                     const std::string& overrides = "") {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("morvel-script-" + std::to_string(getpid()));
  {
    std::ofstream out(file);
    for (const auto& line : script) out << line << "\n";
  }
  std::string command;
  for (const auto& [name, value] : environment) command += name + "='" + value + "' ";
  command += Wine(overrides) + CONSOLE_HARNESS_EXE " " + options + " " + program + " < " +
             file.string() + " 2>&1";
  HarnessRun run;
  const auto start = std::chrono::steady_clock::now();
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) run.output.append(block, n);
    pclose(pipe);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(file);
  std::size_t at = 0;
  std::string screen;
  while (at < run.output.size()) {
    const std::size_t end = run.output.find('\n', at);
    const std::string line = run.output.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? run.output.size() : end + 1;
    if (line == "end") {
      run.screens.push_back(screen);
      screen.clear();
    } else if (line.rfind("mode ", 0) == 0) {
      run.inputModes.push_back(line.substr(5));
    } else if (line.rfind("text ", 0) == 0) {
      run.texts.push_back(line.substr(line.find('|') + 1));
    } else if (line.rfind("size ", 0) == 0) {
      run.sizes.push_back(line.substr(5));
    } else if (line.rfind("exit ", 0) == 0) {
      run.exitCode = std::stoll(line.substr(5));
    } else if (line.size() > 3 && line[2] == '|') {
      screen += line + "\n";
    } else if (line.rfind("cursor ", 0) == 0) {
      screen += line + "\n";
    }
  }
  return run;
}

TEST(WindowsConsoleTest, PagesThroughTheSheetAndGivesTheUsersBufferBack) {
  const HarnessRun run = RunScript({WaitForPage(1), "mode", "dump", kSpace, WaitForPage(2), "dump",
                                    kPgDn, WaitForPage(3), "dump", kPgUp, WaitForPage(2), "dump",
                                    kHome, WaitForPage(1), "dump", kEsc, "exit", "dump", "mode"});
  ASSERT_EQ(run.screens.size(), 6u) << run.output;
  EXPECT_EQ(run.screens[0], kStartView);
  EXPECT_EQ(run.screens[1], kPage2);
  EXPECT_EQ(run.screens[2], kPage3);
  EXPECT_EQ(run.screens[3], kPage2);
  EXPECT_EQ(run.screens[4], kPage1);
  EXPECT_EQ(run.exitCode, 0);
  // The user's buffer as the harness left it: its line, its cursor shown below it.
  EXPECT_TRUE(run.screens[5].starts_with("01|earlier output|")) << run.screens[5];
  EXPECT_NE(run.screens[5].find("\ncursor 2,1 shown\n"), std::string::npos) << run.screens[5];
  // The input's mode (before the viewer started, while it ran, after): the console's own
  // 0x1f7, then key and size events alone (Ctrl+C a key) with Quick Edit off (0x40) and the
  // other extended settings kept (0x80 says they are set, 0x20 insert, 0x100 the window's
  // place), the user's again after.
  ASSERT_EQ(run.inputModes.size(), 3u) << run.output;
  EXPECT_EQ(run.inputModes[0], "1f7");
  EXPECT_EQ(run.inputModes[1], "1a8");
  EXPECT_EQ(run.inputModes[2], "1f7");
}

// Whatever the console's size when it starts, the viewer's buffer and window are 80 by 25 and
// the whole page is shown; the user's buffer has its own size and window again after.
TEST(WindowsConsoleTest, AConsoleOfAnotherSizeShowsTheWholePage) {
  for (const auto& [columns, rows] : {std::pair{60, 40}, {120, 20}, {100, 24}}) {
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    const HarnessRun run = RunScript({WaitForPage(1), "size", "dump", kEsc, "exit", "size"}, {},
                                     MORVEL_EXE, "--size " + size);
    ASSERT_EQ(run.screens.size(), 1u) << size << "\n" << run.output;
    EXPECT_EQ(run.screens[0], kStartView) << size;
    ASSERT_EQ(run.sizes.size(), 2u) << size << "\n" << run.output;
    EXPECT_EQ(run.sizes[0], "80x25 window 0,0,79,24") << size;
    EXPECT_EQ(run.sizes[1],
              size + " window 0,0," + std::to_string(columns - 1) + "," + std::to_string(rows - 1));
    EXPECT_EQ(run.exitCode, 0) << size;
  }
}

// Started as system() starts a program, with no standard handles named: its standard output
// stands for whichever buffer is active, yet the starter's buffer is the one made active again.
TEST(WindowsConsoleTest, StartedWithoutNamedHandlesItGivesTheStartersBufferBack) {
  const HarnessRun run = RunScript({WaitForPage(1), kSpace, WaitForPage(2), kEsc, "exit", "dump"},
                                   {}, MORVEL_EXE, "--unnamed");
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.screens[0].starts_with("01|earlier output|")) << run.screens[0];
  EXPECT_NE(run.screens[0].find("\ncursor 2,1 shown\n"), std::string::npos) << run.screens[0];
}

// Paging on from the last page restarts the viewer: the start view again, and the next key
// goes on from there.
TEST(WindowsConsoleTest, PagingDownFromPage3ShowsTheStartView) {
  const HarnessRun run = RunScript({WaitForPage(1), kPgDn, kPgDn, WaitForPage(3), kPgDn, "settle",
                                    "dump", kSpace, WaitForPage(2), kEsc, "exit"});
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_EQ(run.screens[0], kStartView);
  EXPECT_EQ(run.exitCode, 0);
}

// A key held down comes as one event with a repeat count: each repeat is a key, as the PC's
// keyboard repeats it.
TEST(WindowsConsoleTest, AHeldKeyRepeats) {
  const HarnessRun run =
      RunScript({WaitForPage(1), "held 2 51 0 100", WaitForPage(3), "dump", kEsc, "exit"});
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_NE(run.screens[0].find("25|PAGE  3"), std::string::npos) << run.screens[0];
  EXPECT_EQ(run.exitCode, 0);
}

// Keys that are no command leave the page as it is; Enter, or a letter, and then Esc end the
// viewer, as no command.
TEST(WindowsConsoleTest, OtherKeysChangeNothingAndALetterThenEscEnds) {
  const std::vector<std::string> noOps = {
      "key 48 0 100",  // Up
      "key 50 0 100",  // Down
      "key 3b 0 0",    // F1
      "key 4b 0 108",  // Ctrl+Left
      "key f 9 0",     // Tab
      "key 4c 0 0",    // keypad 5, NumLock off
      "key 2a 0 10",   // Shift alone
  };
  std::vector<std::string> script = {WaitForPage(1)};
  script.insert(script.end(), noOps.begin(), noOps.end());
  script.insert(script.end(),
                {"settle", "dump", kSpace, WaitForPage(2), "key 1e 61 0", kEsc, "exit"});
  const HarnessRun run = RunScript(script);
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_EQ(run.screens[0], kStartView);
  EXPECT_EQ(run.exitCode, 0);
}

// While the viewer runs, Ctrl+C is a key and Ctrl+Break types 0 0: neither ends it. A change
// of the buffer's size draws everything again, over what else was written there.
TEST(WindowsConsoleTest, BreakKeysDoNotEndTheViewerAndAResizeRedraws) {
  const HarnessRun run = RunScript({WaitForPage(1), "key 2e 3 8", "break", kSpace, WaitForPage(2),
                                    "scribble", "settle", "dump", kEsc, "exit"});
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_EQ(run.screens[0], kPage2);
  EXPECT_EQ(run.exitCode, 0);
}

// An error that no trap takes: the report and the prompt in the viewer's buffer, a key, and
// the report again in the user's buffer after it is given back; exit status 255.
TEST(WindowsConsoleTest, TheFatalReportWaitsForAKeyAndStaysInTheUsersBuffer) {
  const std::string report = " in module MORVEL at address ";
  const HarnessRun run = RunScript(
      {"wait 1 before the error", "settle", "dump", kSpace, "exit", "dump"}, {}, FATAL_PROBE_EXE);
  ASSERT_EQ(run.screens.size(), 2u) << run.output;
  EXPECT_NE(run.screens[0].find(report), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[0].find("Press any key to return to system"), std::string::npos)
      << run.screens[0];
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_TRUE(run.screens[1].starts_with("01|earlier output|")) << run.screens[1];
  EXPECT_NE(run.screens[1].find(report), std::string::npos) << run.screens[1];
}

// A crash gives the user's buffer back before the process ends.
TEST(WindowsConsoleTest, ACrashGivesTheUsersBufferBack) {
  const HarnessRun run = RunScript({"wait 1 before the error", kSpace, "exit", "dump"}, {},
                                   std::string(FATAL_PROBE_EXE) + " crash");
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_EQ(run.exitCode, kAccessViolation);
  EXPECT_TRUE(run.screens[0].starts_with("01|earlier output|")) << run.screens[0];
  EXPECT_NE(run.screens[0].find("\ncursor 2,1 shown\n"), std::string::npos) << run.screens[0];
}

// A pseudo-terminal standing for the printer that the device LPT1 is, as wine's dosdevices link
// makes it; the link put back after the test.
struct Lpt1Line {
  Lpt1Line() {
    std::filesystem::path devices = std::string(std::getenv("WINEPREFIX")) + "/dosdevices";
    link = devices / "lpt1";
    std::error_code error;
    if (std::filesystem::is_symlink(link)) {
      before = std::filesystem::read_symlink(link);
      std::filesystem::remove(link);
    }
    std::filesystem::create_symlink(line.Name(), link, error);
  }
  ~Lpt1Line() {
    std::error_code error;
    std::filesystem::remove(link, error);
    if (!before.empty()) std::filesystem::create_symlink(before, link, error);
  }
  test::PrinterLine line{test::PrinterLine::Settings::kRaw};
  std::filesystem::path link, before;
};

// With LPT1 unset and no default printer (no print server for wine's spooler to ask), the
// printer is the device LPT1.
TEST(WindowsConsoleTest, PPrintsTheSheetOnTheDeviceLpt1) {
  Lpt1Line printer;
  int port = 0;
  close(test::ListenOnLoopback(port));  // nothing listens there: no printers
  const HarnessRun run =
      RunScript({WaitForPage(1), kPrint, kSpace, WaitForPage(2), "dump", kPrint, kEsc, "exit"},
                {{"CUPS_SERVER", "127.0.0.1:" + std::to_string(port)}});
  const std::string sheet = test::PrintedSheet();
  // 2,696 bytes a print, nothing added
  EXPECT_EQ(printer.line.Printed(2 * sheet.size() + 1, std::chrono::seconds(2)), sheet + sheet);
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_EQ(run.screens[0], kPage2);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output.find("morvel:"), std::string::npos) << run.output;
}

// A line on standard error that is the console shows each character of the printer's name as
// it is, in the user's buffer after the end.
TEST(WindowsConsoleTest, LinesOnAConsolesStandardErrorKeepTheirCharacters) {
  const HarnessRun run =
      RunScript({WaitForPage(1), kPrint, kEsc, "exit", "text 2"},
                {{"LPT1", "C:\\no\\such\\caf\xc3\xa9"}}, MORVEL_EXE, "--errors-on-console");
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.texts.size(), 1u) << run.output;
  EXPECT_TRUE(run.texts[0].starts_with("morvel: printing on \"C:\\no\\such\\caf\xc3\xa9\": "))
      << run.texts[0];
}

// The printer is the console itself: the sheet goes over the page, and the page is drawn whole
// again after the print, and so are the pages after it.
TEST(WindowsConsoleTest, APrintOnTheConsoleItselfIsDrawnOverAfterIt) {
  // The console by every name that opens it.
  for (const std::string lpt1 :
       {"CONOUT$", "CON", "CON.", "CON ", "C:\\CON", "CON.txt", "\\\\?\\CON", "con.log"}) {
    const HarnessRun run =
        RunScript({WaitForPage(1), kSpace, WaitForPage(2), kPrint, WaitForPage(1), "settle", "dump",
                   kSpace, WaitForPage(2), "settle", "dump", kEsc, "exit"},
                  {{"LPT1", lpt1}});
    ASSERT_EQ(run.screens.size(), 2u) << lpt1 << "\n" << run.output;
    EXPECT_EQ(run.screens[0], kPage1) << lpt1;
    EXPECT_EQ(run.screens[1], kPage2) << lpt1;
    EXPECT_EQ(run.exitCode, 0) << lpt1;
    EXPECT_EQ(run.output.find("morvel:"), std::string::npos) << run.output;
  }
}

// A device that takes nothing (its line stopped, as a stuck printer's) holds the viewer only
// until the write's deadline: the print then fails, the key typed meanwhile is answered, and
// Esc ends the viewer. With LPT1 unset and no default printer, the device LPT1 was chosen: the
// line after the end says how to choose another printer.
TEST(WindowsConsoleTest, AStalledDeviceHoldsTheViewerOnlyUntilTheDeadline) {
  Lpt1Line printer;
  ASSERT_EQ(tcflow(printer.line.Slave(), TCOOFF), 0);
  int port = 0;
  close(test::ListenOnLoopback(port));  // nothing listens there: no printers
  const HarnessRun run = RunScript(
      {WaitForPage(1), kPrint, kSpace, "patience 60", WaitForPage(2), "dump", kEsc, "exit"},
      {{"CUPS_SERVER", "127.0.0.1:" + std::to_string(port)}});
  std::printf("stalled device: the run took %.2f s\n", run.seconds);
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_EQ(run.screens[0], kPage2);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_GE(run.seconds, 30.0);
  EXPECT_NE(run.output.find("morvel: printing on \"LPT1\": the printer took no byte within 30 "
                            "seconds\nmorvel: LPT1 is unset and no default printer was found "
                            "(there is no default printer), so morvel prints on the device LPT1; "
                            "to print on the printer NAME, set LPT1=spool:NAME in cmd, or "
                            "$env:LPT1 = 'spool:NAME' in PowerShell\n"),
            std::string::npos)
      << run.output;
}

// A printer that is not there, a file that is no printer, or a name too long for any, only ends
// the print: the page stays, the file is untouched, and the viewer says why once it has ended.
TEST(WindowsConsoleTest, AFailingPrinterEndsThePrintSilently) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("morvel-not-a-printer-" + std::to_string(getpid()));
  { std::ofstream(file) << "kept"; }
  for (const std::string& lpt1 : {std::string("C:\\no\\such\\printer"), "Z:" + file.string()}) {
    const HarnessRun run = RunScript(
        {WaitForPage(1), kPrint, kSpace, WaitForPage(2), "dump", kEsc, "exit"}, {{"LPT1", lpt1}});
    ASSERT_EQ(run.screens.size(), 1u) << run.output;
    EXPECT_EQ(run.screens[0], kPage2);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("morvel: printing on "), std::string::npos) << run.output;
  }
  // However long, LPT1 is the printer it names, never the device LPT1 in its place.
  const std::string longName = "C:\\" + std::string(1100, 'a');
  const HarnessRun run = RunScript({WaitForPage(1), kPrint, kEsc, "exit"}, {{"LPT1", longName}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("morvel: printing on \"C:\\aaaa"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("LPT1"), std::string::npos) << run.output;
  std::ifstream in(file);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "kept");
  std::filesystem::remove(file);
}

// What ghostscript's `device` makes of a job of PostScript: txtwrite its text, bbox where its
// marks are.
std::string ReadBack(const std::string& job, const char* device) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("morvel-job-" + std::to_string(getpid()) + ".ps");
  { std::ofstream(file, std::ios::binary) << job; }
  std::string out;
  const std::string command = std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=") + device +
                              " -sOutputFile=- '" + file.string() + "' 2>&1";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char block[4096];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) out.append(block, n);
    pclose(pipe);
  }
  std::filesystem::remove(file);
  return out;
}

// A drawn page read back: each printed line's text in order, and each where it stands. Blank
// lines leave nothing on paper, so only the others are read; every line of the sheet begins in
// the print's column 11, one inch from the paper's edge at 10 characters an inch, and the lines
// are 6 an inch apart.
void ExpectTheSheetDrawn(const std::string& job) {
  ASSERT_TRUE(job.starts_with("%!PS")) << job.substr(0, 200);
  std::vector<std::string> expected;
  const std::string sheet = test::PrintedSheet();
  for (std::size_t at = 0; at < sheet.size();) {
    const std::size_t end = sheet.find("\r\n", at);
    std::string line = sheet.substr(at + 10, end - at - 10);  // the margin's ten blanks
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) expected.push_back(line);
    at = end + 2;
  }
  std::vector<std::string> read;
  const std::string text = ReadBack(job, "txtwrite");
  std::size_t indent = std::string::npos;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    const std::size_t blanks = line.find_first_not_of(' ');
    if (indent == std::string::npos) indent = blanks;
    EXPECT_EQ(blanks, indent) << line;  // each line where the first one begins
    read.push_back(line.substr(std::min(blanks, indent)));
  }
  EXPECT_EQ(read, expected);
  // "%%HiResBoundingBox: left bottom right top", in points: the marks begin in the cell one
  // inch (72 points) from the edge, the longest line ends within its 70th column (504), and
  // lines 2 to 58 are 56 lines of 12 points apart, with a line's own height on top.
  const std::string box = ReadBack(job, "bbox");
  double left = 0, bottom = 0, right = 0, top = 0;
  ASSERT_EQ(std::sscanf(box.c_str() + std::min(box.size(), box.find("%%HiResBoundingBox:")),
                        "%%%%HiResBoundingBox: %lf %lf %lf %lf", &left, &bottom, &right, &top),
            4)
      << box;
  EXPECT_GE(left, 71.5);
  EXPECT_LT(left, 72 + 7.2);
  EXPECT_GT(right, 504 - 7.2);
  EXPECT_LE(right, 504.5);
  EXPECT_GE(top - bottom, 56 * 12);
  EXPECT_LT(top - bottom, 57 * 12 + 6);
}

// A print through the spooler is one job on the private print server (wine's spooler reaches
// it through CUPS_SERVER), its page drawn and titled with the document's title; a printer the
// spooler does not know, or one that refuses jobs, ends the print silently and is told after.
TEST(WindowsConsoleTest, ThroughTheSpoolerEachPrintIsOneDrawnPage) {
  if (!test::PrintServer::Available()) GTEST_SKIP() << "no cupsd on this machine";
  test::PrintServer server;
  ASSERT_TRUE(server.Listening());
  const HarnessRun run =
      RunScript({WaitForPage(1), kPrint, kSpace, WaitForPage(2), kPrint, kEsc, "exit"},
                {{"LPT1", "spool:testq"}, {"CUPS_SERVER", server.Address()}});
  EXPECT_EQ(run.exitCode, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.Jobs().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto jobs = server.Jobs();
  ASSERT_EQ(jobs.size(), 2u) << run.output;
  ExpectTheSheetDrawn(jobs[0]);
  ExpectTheSheetDrawn(jobs[1]);
  EXPECT_EQ(server.LastTitle(), "Zarbo Slot Machine");  // the sheet's title
  EXPECT_EQ(run.output.find("morvel:"), std::string::npos) << run.output;
  const struct {
    std::string lpt1, reason;
  } failing[] = {
      {"spool:nosuchprinter", "invalid printer name"},
      {"spool:refused", "the print spooler did not take the job: invalid handle"},
  };
  for (const auto& c : failing) {
    const HarnessRun failed =
        RunScript({WaitForPage(1), kPrint, kSpace, WaitForPage(2), "dump", kEsc, "exit"},
                  {{"LPT1", c.lpt1}, {"CUPS_SERVER", server.Address()}});
    ASSERT_EQ(failed.screens.size(), 1u) << failed.output;
    EXPECT_EQ(failed.screens[0], kPage2);
    EXPECT_EQ(failed.exitCode, 0);
    EXPECT_NE(failed.output.find("morvel: printing on \"" + c.lpt1 + "\": " + c.reason + "\n"),
              std::string::npos)
        << failed.output;
  }
  EXPECT_EQ(server.Jobs().size(), 2u);
}

// A winspool.drv beside morvel.exe (a download folder may hold one) is never loaded: the
// spooler comes from the system's folder. Wine is told to take a DLL it finds before its own,
// as Windows takes the first it finds in its search order.
TEST(WindowsConsoleTest, ASpoolerPlantedBesideTheProgramIsNeverLoaded) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("morvel-planted-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(MORVEL_EXE, folder / "morvel.exe");
  std::filesystem::copy_file(PLANTED_WINSPOOL, folder / "winspool.drv");
  int port = 0;
  const int refusing = test::ListenOnLoopback(port);
  close(refusing);  // nothing listens there: the print server is not to be had
  const HarnessRun run =
      RunScript({WaitForPage(1), kPrint, kSpace, WaitForPage(2), kEsc, "exit"},
                {{"LPT1", "spool:testq"}, {"CUPS_SERVER", "127.0.0.1:" + std::to_string(port)}},
                (folder / "morvel.exe").string(), "", "winspool.drv=n,b;");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(std::filesystem::exists(folder / "planted-dll-loaded"));
  std::filesystem::remove_all(folder);
}

// "spool:", and LPT1 unset, are the default printer, which wine's spooler takes from the print
// server's default queue; a failed print with LPT1 unset says how to choose another printer.
TEST(WindowsConsoleTest, SpoolAloneAndLpt1UnsetAreTheDefaultPrinter) {
  if (!test::PrintServer::Available()) GTEST_SKIP() << "no cupsd on this machine";
  test::PrintServer server;
  ASSERT_TRUE(server.Listening());
  std::size_t printed = 0;
  for (const auto& environment :
       {std::vector<std::pair<std::string, std::string>>{{"LPT1", "spool:"},
                                                         {"CUPS_SERVER", server.Address()}},
        std::vector<std::pair<std::string, std::string>>{{"CUPS_SERVER", server.Address()}}}) {
    const HarnessRun run = RunScript({WaitForPage(1), kPrint, kEsc, "exit"}, environment);
    EXPECT_EQ(run.exitCode, 0);
    ++printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.Jobs().size() < printed && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(server.Jobs().size(), printed) << run.output;
    ExpectTheSheetDrawn(server.Jobs().back());
  }
  // The default queue stops taking jobs: the print fails, on the printer chosen for the user.
  ASSERT_EQ(std::system(("cupsreject -h " + server.Address() + " testq").c_str()), 0);
  const HarnessRun run =
      RunScript({WaitForPage(1), kPrint, kEsc, "exit"}, {{"CUPS_SERVER", server.Address()}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("morvel: printing on \"spool:\": the print spooler did not take the "
                            "job: invalid handle\nmorvel: LPT1 is unset, so morvel prints on the "
                            "default printer; to print on the printer NAME, set LPT1=spool:NAME "
                            "in cmd, or $env:LPT1 = 'spool:NAME' in PowerShell\n"),
            std::string::npos)
      << run.output;
}

// A print server that takes the connection and never answers holds the viewer no longer than
// the spooler's deadline: the print fails, and the key typed meanwhile is answered.
TEST(WindowsConsoleTest, AStalledSpoolerHoldsTheViewerOnlyUntilTheDeadline) {
  int port = 0;
  const int silent = test::ListenOnLoopback(port);
  ASSERT_GE(silent, 0);
  // The harness waits long enough for a loaded machine: the deadline, not the wait, is tested.
  const HarnessRun run = RunScript(
      {WaitForPage(1), kPrint, kSpace, "patience 40", WaitForPage(2), "dump", kEsc, "exit"},
      {{"LPT1", "spool:testq"}, {"CUPS_SERVER", "127.0.0.1:" + std::to_string(port)}});
  std::printf("stalled print spooler: the run took %.2f s\n", run.seconds);
  ASSERT_EQ(run.screens.size(), 1u) << run.output;
  EXPECT_EQ(run.screens[0], kPage2);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("morvel: printing on \"spool:testq\": the print spooler did not "
                            "open the printer within 5 seconds\n"),
            std::string::npos)
      << run.output;
  close(silent);
}

// A terminal that gives its programs pipes in place of a console (mintty, MSYS2, Cygwin): the
// viewer says so and ends, rather than read its keys a line at a time.
TEST(WindowsConsoleTest, ATerminalsPipeIsRefusedWithAReason) {
  const HarnessRun run = RunScript({"exit"}, {}, MORVEL_EXE, "--pty-pipe");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("morvel: standard input is a terminal's pipe (mintty, MSYS2 or "
                            "Cygwin), not a console; run morvel in a console window, or through "
                            "winpty\n"),
            std::string::npos)
      << run.output;
}

// morvel.exe run by wine with standard input and output on files; the exit code, and what
// standard output and standard error got.
struct PlainRun {
  int exitCode = -1;
  std::string output, errors;
};

PlainRun RunPlain(const std::string& arguments, const std::string& input,
                  const std::string& program = MORVEL_EXE) {
  const std::string base =
      (std::filesystem::temp_directory_path() / ("morvel-plain-" + std::to_string(getpid())))
          .string();
  { std::ofstream(base + ".in", std::ios::binary) << input; }
  const std::string command = Wine() + "'" + program + "' " + arguments + " < " + base + ".in > " +
                              base + ".out 2> " + base + ".err";
  PlainRun run;
  const int status = std::system(command.c_str());
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto read = [](const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  run.output = read(base + ".out");
  run.errors = read(base + ".err");
  for (const char* end : {".in", ".out", ".err"}) std::filesystem::remove(base + end);
  return run;
}

// Redirected input is keys, a byte each, and redirected output the screen's text: byte for
// byte what the Unix viewer writes.
TEST(WindowsConsoleTest, RedirectedInputAndOutputAreAsOnUnix) {
  for (const std::string input : {" \x1b", "", "  p \x1b"}) {
    const PlainRun run = RunPlain("", input);
    const test::RedirectedRun unix =
        test::RunRedirected(MORVEL_BINARY, input, {{"LPT1", "/nonexistent"}});
    EXPECT_EQ(run.exitCode, WEXITSTATUS(unix.status));
    EXPECT_EQ(run.output, unix.output) << "input of " << input.size() << " bytes";
  }
}

TEST(WindowsConsoleTest, HelpVersionAndArgumentsItDoesNotTake) {
  const PlainRun version = RunPlain("--version", "");
  EXPECT_EQ(version.exitCode, 0) << version.errors;
  EXPECT_TRUE(version.output.starts_with("morvel 1.0.0\r\nCopyright (C) 2026")) << version.output;
  const PlainRun help = RunPlain("--he", "");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.output.starts_with("Usage: morvel [--help | --version]\r\n")) << help.output;
  const PlainRun wrong = RunPlain("--pages", "");
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.output, "");
  EXPECT_NE(wrong.errors.find("morvel: unexpected argument '--pages'"), std::string::npos)
      << wrong.errors;
  // "/?" is the help, as for every Windows program; after "--", an argument like any other.
  const PlainRun asked = RunPlain("'/?'", "");
  EXPECT_EQ(asked.exitCode, 0);
  EXPECT_EQ(asked.output, RunPlain("--help", "").output);
  EXPECT_NE(asked.output.find("set LPT1=spool:NAME"), std::string::npos) << asked.output;
  const PlainRun ended = RunPlain("-- '/?'", "");
  EXPECT_EQ(ended.exitCode, 2);
  EXPECT_NE(ended.errors.find("morvel: unexpected argument '/?'"), std::string::npos)
      << ended.errors;
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool EveryLineEndsInCrLf(const std::string& text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return false;
  }
  return !text.empty() && text.ends_with("\r\n");
}

// The zip for Windows users: morvel.exe without its debugging information, which still runs;
// their README and the licence as Windows's own text files, in CRLF.
TEST(WindowsConsoleTest, TheZipHoldsAStrippedProgramAndTextsInCrLf) {
  const std::string build = MORVEL_WINDOWS_BUILD;
  ASSERT_EQ(std::system(("cmake --build '" + build + "' --target zip >/dev/null").c_str()), 0);
  const std::filesystem::path into =
      std::filesystem::temp_directory_path() / ("morvel-zip-" + std::to_string(getpid()));
  std::filesystem::create_directories(into);
  ASSERT_EQ(std::system(("cd '" + into.string() + "' && cmake -E tar xf '" + build +
                         "/morvel-1.0.0-windows-x86_64.zip'")
                            .c_str()),
            0);
  const std::filesystem::path folder = into / "morvel-1.0.0-windows-x86_64";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "README.txt", "morvel.exe"}));
  const std::string program = ReadWhole(folder / "morvel.exe");
  EXPECT_TRUE(program.starts_with("MZ"));
  EXPECT_EQ(program.find(".debug_"), std::string::npos) << "debugging information in the zip";
  EXPECT_LT(program.size(), std::filesystem::file_size(MORVEL_EXE) / 4);
  const PlainRun version = RunPlain("--version", "", (folder / "morvel.exe").string());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.output.starts_with("morvel 1.0.0\r\n")) << version.output;
  const std::string readme = ReadWhole(folder / "README.txt");
  EXPECT_TRUE(EveryLineEndsInCrLf(readme));
  for (const char* shown :
       {"set LPT1=spool:NAME", "$env:LPT1 = 'spool:NAME'", ".\\morvel.exe", "virus scanner"}) {
    EXPECT_NE(readme.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(readme.find("!["), std::string::npos) << "a picture the zip does not hold";
  const std::string licence = ReadWhole(folder / "LICENSE.txt");
  EXPECT_TRUE(EveryLineEndsInCrLf(licence));
  std::string expected;
  for (const char c : ReadWhole(std::string(MORVEL_SOURCE_DIR) + "/LICENSE")) {
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  EXPECT_EQ(licence, expected);
  std::filesystem::remove_all(into);
}

}  // namespace
}  // namespace morvel
