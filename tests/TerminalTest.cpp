#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "tests/PrintServer.h"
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
      const char* colours = row < 25      ? "FFFFFF/0000AA"
                            : column <= 8 ? "000000/AAAAAA"
                                          : "AA0000/AAAAAA";
      ASSERT_EQ(t.Colours(row, column), colours) << "row " << row << " column " << column;
    }
  }
  EXPECT_FALSE(t.CursorVisible());
}

// Waits until the legend shows `page`, lets the frame finish, then checks every cell.
void ExpectPageShown(TerminalHarness& t, int firstLine, int page, bool blankFirst) {
  ASSERT_TRUE(t.WaitForText(25, "PAGE  " + std::to_string(page)));
  t.Settle();
  ExpectPage(t, firstLine, page, blankFirst);
}

void StartAndWait(TerminalHarness& t, std::map<std::string, std::string> environment = {},
                  int legendRow = 25) {
  ASSERT_TRUE(test::StartViewer(t, kMorvel, std::move(environment), legendRow));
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
  ASSERT_TRUE(t.WaitFor([&] { return t.Row(2) == LineText(2) && t.Row(1).empty(); }));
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
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(t.Row(row), LineText(row)) << term << " " << row;
    EXPECT_EQ(t.Row(25), Legend(1)) << term;
    EXPECT_EQ(t.Output().find("$<"), std::string::npos) << term << ": padding sent";
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << term;
  }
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
  EXPECT_EQ(t.Row(22), LineText(23));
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
  // Byte for byte the redirected pages, but that the pty's ONLCR puts a CR before each LF.
  std::string expected = test::RunRedirected(kMorvel, " \x1b").output;
  for (auto at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 2)) {
    expected.insert(at, "\r");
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

TEST(TerminalTest, AResizeRedrawsEverything) {
  TerminalHarness t;
  StartAndWait(t);
  t.Resize(24, 80);
  ASSERT_TRUE(t.WaitForText(24, "PAGE  1"));
  t.Settle();
  EXPECT_EQ(t.Row(1), LineText(2));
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
  t.Send("x");
  const int status = t.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  ExpectTerminalGivenBack(t);
  // On the user's own screen: the report, below what was there.
  EXPECT_TRUE(std::regex_match(t.Row(3), std::regex("Illegal function call in module MORVEL "
                                                    "at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << t.Row(2) << "|" << t.Row(3);
}

TEST(TerminalTest, EndingSignalsGiveTheTerminalBack) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) {
    TerminalHarness t;
    StartAndWait(t);
    kill(t.Pid(), signal);
    const int status = t.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal);
    EXPECT_EQ(WTERMSIG(status), signal);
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
  bytes +=
      "         ESC = QUIT  P = PRINT  PAGEUP \x18 PAGEDOWN \x19   SPCBAR = \x19   HOME = Page 1";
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

TEST(RedirectedTest, AClosedOutputEndsTheViewerCleanly) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // nobody will read
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl(kMorvel.c_str(), kMorvel.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  ASSERT_EQ(write(in[1], "  ", 2), 2);  // and no end of input: the viewer must end by itself
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RedirectedTest, TheFatalReportGoesIntoTheOutputWithoutAPrompt) {
  const auto run = test::RunRedirected(FATAL_PROBE_BINARY, "");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  EXPECT_TRUE(
      std::regex_match(run.output, std::regex("before the error\r\nIllegal function call in "
                                              "module MORVEL at address "
                                              "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << testing::PrintToString(run.output);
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

namespace morvel {
namespace {

std::string PrintedSheet() {
  std::string bytes;
  for (int line = 1; line <= 59; ++line) {
    const std::string_view record = DocumentText::Records()[static_cast<std::size_t>(line - 1)];
    bytes += std::string(10, ' ') + std::string(record.empty() ? "" : record.substr(1)) + "\r\n";
  }
  return bytes;
}

// From page 2, P prints and shows page 1.
void PrintFromPage2(TerminalHarness& t) {
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Send("p");
  ExpectPageShown(t, 1, 1, true);
}

TEST(PrintingTest, APseudoTerminalPrinterGetsTheSheetOnceForEachPrint) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios settings{};
  tcgetattr(slave, &settings);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  tcsetattr(slave, TCSANOW, &settings);
  const std::string device = ttyname(slave);
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", device}});
  std::string printed;
  auto readPrinter = [&](std::size_t want, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (printed.size() < want && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) printed.append(buffer, static_cast<std::size_t>(n));
      }
    }
  };
  const std::string sheet = PrintedSheet();
  PrintFromPage2(t);
  readPrinter(sheet.size(), std::chrono::seconds(5));
  PrintFromPage2(t);
  readPrinter(2 * sheet.size(), std::chrono::seconds(5));
  readPrinter(2 * sheet.size() + 1, std::chrono::milliseconds(200));  // anything more?
  EXPECT_EQ(printed, sheet + sheet);  // nothing added, no LF turned into CR LF by the kernel
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_oflag, settings.c_oflag);  // the printer's settings are put back
  close(master);
  close(slave);
}

TEST(PrintingTest, FailingOrMissingPrintersEndThePrintSilently) {
  for (const char* device : {"/dev/full", "/dev/null", "/nonexistent/lp0", "/dev"}) {
    TerminalHarness t;
    StartAndWait(t, {{"LPT1", device}});
    PrintFromPage2(t);
    PrintFromPage2(t);  // and the next P tries again
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << device;
  }
}

TEST(PrintingTest, ARegularFileIsNoPrinterAndStaysUntouched) {
  char path[] = "/tmp/morvel-printer-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string content = "precious\n";
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  struct stat before {};
  fstat(fd, &before);
  close(fd);
  {
    TerminalHarness t;
    StartAndWait(t, {{"LPT1", path}});
    PrintFromPage2(t);
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  }
  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), {});
  struct stat now {};
  stat(path, &now);
  EXPECT_EQ(after, content);
  EXPECT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  unlink(path);
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

using test::PrintServer;

class PrintServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (PrintServer::Available()) server_ = new PrintServer;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "no cupsd on this machine";
    ASSERT_TRUE(server_->Listening());
  }
  static std::map<std::string, std::string> Environment(const std::string& lpt1,
                                                        const std::string& server) {
    return {{"LPT1", lpt1}, {"CUPS_SERVER", server}, {"HOME", "/nonexistent"}};
  }
  static bool WaitForJobs(std::size_t count, const std::string& queueDir = "jobs") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (server_->Jobs(queueDir).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  static PrintServer* server_;
};
PrintServer* PrintServiceTest::server_ = nullptr;

TEST_F(PrintServiceTest, EachPrintBecomesAJobWhileTheViewerRuns) {
  const std::size_t before = server_->Jobs().size();
  TerminalHarness t;
  StartAndWait(t, Environment("cups:", server_->Address()));
  PrintFromPage2(t);
  ASSERT_TRUE(WaitForJobs(before + 1));  // handed over without quitting
  PrintFromPage2(t);
  ASSERT_TRUE(WaitForJobs(before + 2));
  const auto jobs = server_->Jobs();
  EXPECT_EQ(jobs[before], PrintedSheet());
  EXPECT_EQ(jobs[before + 1], PrintedSheet());
  EXPECT_TRUE(t.Row(25).starts_with("PAGE  1"));
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

TEST_F(PrintServiceTest, ANamedQueueGetsTheJob) {
  const std::size_t before = server_->Jobs().size();
  TerminalHarness t;
  StartAndWait(t, Environment("cups:testq", server_->Address()));
  PrintFromPage2(t);
  t.Send("\x1b");  // the end of the program hands the job over too
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  ASSERT_TRUE(WaitForJobs(before + 1));
  EXPECT_EQ(server_->Jobs().back(), PrintedSheet());
}

TEST_F(PrintServiceTest, ARefusedOrUnknownQueueOrAStoppedServerEndsThePrintSilently) {
  // A port bound here but not listening: connections are refused, and no other server can
  // take it while the test runs.
  const int closedPort = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(closedPort, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  socklen_t length = sizeof bound;
  getsockname(closedPort, reinterpret_cast<sockaddr*>(&bound), &length);
  const std::string stopped = "127.0.0.1:" + std::to_string(ntohs(bound.sin_port));
  const std::size_t before = server_->Jobs().size();
  for (const auto& [lpt1, address] :
       std::vector<std::pair<std::string, std::string>>{{"cups:refused", server_->Address()},
                                                        {"cups:nosuchqueue", server_->Address()},
                                                        {"cups:", stopped}}) {
    TerminalHarness t;
    StartAndWait(t, Environment(lpt1, address));
    PrintFromPage2(t);
    PrintFromPage2(t);
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << lpt1 << " " << address;
  }
  close(closedPort);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(server_->Jobs("refused").empty());
  EXPECT_EQ(server_->Jobs().size(), before);
}

}  // namespace
}  // namespace morvel
