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

#include "tests/PrinterLine.h"
#include "tests/StartedViewer.h"

namespace morvel {
namespace {

using test::PrintedSheet;
using test::PrinterLine;
using test::PrintFromPage2;
using test::StartAndWait;
using test::TerminalHarness;

TEST(PrintingTest, APseudoTerminalPrinterGetsTheSheetOnceForEachPrint) {
  PrinterLine line;
  ASSERT_TRUE(line.Opened());
  termios settings = line.Get();
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  line.Set(settings);
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", line.Name()}});
  const std::string sheet = PrintedSheet();
  PrintFromPage2(t);
  line.Printed(sheet.size(), std::chrono::seconds(5));
  PrintFromPage2(t);
  line.Printed(2 * sheet.size(), std::chrono::seconds(5));
  // Nothing added, no LF turned into CR LF by the kernel: nothing more comes.
  EXPECT_EQ(line.Printed(2 * sheet.size() + 1, std::chrono::milliseconds(200)), sheet + sheet);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  EXPECT_EQ(line.Get().c_oflag, settings.c_oflag);  // the printer's settings are put back
}

// A printer on a line that goes away and comes back, as a USB printer unplugged and plugged in
// again: LPT1 a link to a pseudo-terminal, which is closed and made anew. The print while it
// is away fails; the next one after it is back is whole, without a restart between.
TEST(PrintingTest, APrinterThatGoesAwayAndComesBackPrintsAgain) {
  char dir[] = "/tmp/morvel-printer-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/lp";
  const auto plugIn = [&](PrinterLine& line) {
    ASSERT_TRUE(line.Opened());
    unlink(link.c_str());
    ASSERT_EQ(symlink(line.Name().c_str(), link.c_str()), 0);
  };
  const std::string sheet = PrintedSheet();
  PrinterLine first;
  plugIn(first);
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", link}});
  PrintFromPage2(t);
  EXPECT_EQ(first.Printed(sheet.size(), std::chrono::seconds(5)), sheet);
  // Unplugged: the line hangs up, its writes fail.
  first.Unplug();
  PrintFromPage2(t);
  // Plugged in again: a new device under the same name, which gets the next print whole and
  // nothing of the one made while it was away.
  PrinterLine second;
  plugIn(second);
  PrintFromPage2(t);
  EXPECT_EQ(second.Printed(sheet.size(), std::chrono::seconds(5)), sheet);
  EXPECT_EQ(second.Printed(sheet.size() + 1, std::chrono::milliseconds(300)), sheet);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  // The print made while it was away is told, once, after the end.
  const std::string told = "morvel: printing on \"" + link + "\": ";
  const std::size_t at = t.Output().find(told);
  EXPECT_NE(at, std::string::npos) << "the failed print was not told";
  EXPECT_EQ(t.Output().find(told, at + 1), std::string::npos) << "told more than once";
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
