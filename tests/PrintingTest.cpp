#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/StartedViewer.h"

namespace morvel {
namespace {

using test::PrintedSheet;
using test::PrintFromPage2;
using test::StartAndWait;
using test::TerminalHarness;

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
  auto readPrinter = [&](std::size_t want, std::chrono::milliseconds wait) {
    test::ReadFarEnd(master, printed, want, wait);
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

// A printer on a line that goes away and comes back, as a USB printer unplugged and plugged in
// again: LPT1 a link to a pseudo-terminal, which is closed and made anew. The print while it
// is away fails; the next one after it is back is whole, without a restart between.
TEST(PrintingTest, APrinterThatGoesAwayAndComesBackPrintsAgain) {
  char dir[] = "/tmp/morvel-printer-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/lp";
  struct Line {
    int master = -1, slave = -1;
  };
  auto plugIn = [&] {
    Line line;
    EXPECT_EQ(openpty(&line.master, &line.slave, nullptr, nullptr, nullptr), 0);
    // Only the test holds the line: the viewer's end of it is the one it opens.
    fcntl(line.master, F_SETFD, FD_CLOEXEC);
    fcntl(line.slave, F_SETFD, FD_CLOEXEC);
    unlink(link.c_str());
    EXPECT_EQ(symlink(ttyname(line.slave), link.c_str()), 0);
    return line;
  };
  auto readAll = [](int master, std::size_t want,
                    std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    std::string printed;
    test::ReadFarEnd(master, printed, want, wait);
    return printed;
  };
  const std::string sheet = PrintedSheet();
  Line first = plugIn();
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", link}});
  PrintFromPage2(t);
  EXPECT_EQ(readAll(first.master, sheet.size()), sheet);
  // Unplugged: the line hangs up, its writes fail.
  close(first.slave);
  close(first.master);
  PrintFromPage2(t);
  // Plugged in again: a new device under the same name, which gets the next print whole and
  // nothing of the one made while it was away.
  Line second = plugIn();
  PrintFromPage2(t);
  EXPECT_EQ(readAll(second.master, sheet.size()), sheet);
  EXPECT_EQ(readAll(second.master, 1, std::chrono::milliseconds(300)), "");
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  // The print made while it was away is told, once, after the end.
  const std::string told = "morvel: printing on \"" + link + "\": ";
  const std::size_t at = t.Output().find(told);
  EXPECT_NE(at, std::string::npos) << "the failed print was not told";
  EXPECT_EQ(t.Output().find(told, at + 1), std::string::npos) << "told more than once";
  close(second.slave);
  close(second.master);
  std::filesystem::remove_all(dir);
}

// Silently while the viewer runs; once it has ended, a line on standard error for each print
// that failed, and where LPT1 looks meant for the print service, the form that would print.
TEST(PrintingTest, FailingOrMissingPrintersEndThePrintSilently) {
  const std::string service =
      " names no printer device; LPT1=cups: prints on the print service's default queue, "
      "LPT1=cups:NAME on its queue NAME\r\n";
  const struct {
    std::string device;
    std::string reason;  // empty: it takes every byte
    std::string advice;
  } cases[] = {
      {"/dev/full", "No space left on device", ""},
      {"/dev/null", "", ""},
      {"/nonexistent/lp0", "No such file or directory", ""},
      {"/dev", "Is a directory", ""},
      {"cups", "No such file or directory", "morvel: LPT1=cups" + service},
      {"lp", "No such file or directory", "morvel: LPT1=lp" + service},
      {"PRN", "No such file or directory", "morvel: LPT1=PRN" + service},
      {"office", "No such file or directory",
       "morvel: LPT1=office names no printer device; LPT1=cups:office prints on the print "
       "service's queue \"office\"\r\n"},
      {"CUPS:office", "No such file or directory",
       "morvel: LPT1=CUPS:office names no printer device; the print service is named in lower "
       "case: LPT1=cups:office\r\n"},
  };
  for (const auto& c : cases) {
    TerminalHarness t;
    StartAndWait(t, {{"LPT1", c.device}});
    PrintFromPage2(t);
    PrintFromPage2(t);  // and the next P tries again
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << c.device;
    const std::string line =
        c.reason.empty() ? "" : "morvel: printing on \"" + c.device + "\": " + c.reason + "\r\n";
    const std::size_t told = t.Output().find("morvel: ");
    EXPECT_EQ(told == std::string::npos ? "" : t.Output().substr(told), line + line + c.advice)
        << c.device;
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
