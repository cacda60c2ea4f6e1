#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/unix/printer/PrintServicePort.h"
#include "tests/PrintServer.h"
#include "tests/StartedViewer.h"

namespace morvel {
namespace {

using test::ExpectPageShown;
using test::PrintedSheet;
using test::PrintFromPage2;
using test::PrintServer;
using test::StartAndWait;
using test::TerminalHarness;

class PrintServiceTest : public test::PrintServerSuite {
 protected:
  static std::map<std::string, std::string> Environment(const std::string& lpt1,
                                                        const std::string& server) {
    return {{"LPT1", lpt1}, {"CUPS_SERVER", server}, {"HOME", "/nonexistent"}};
  }
  // Until the backend has written `count` jobs. The server prints a queue's jobs one after
  // another, however fast they were handed over, so the wait is for progress: false once 15 s
  // have passed without a new one.
  static bool WaitForJobs(std::size_t count, const std::string& queueDir = "jobs") {
    using Clock = std::chrono::steady_clock;
    std::size_t written = 0;
    for (auto lastNew = Clock::now(); written < count;) {
      if (const std::size_t now = server_->Jobs(queueDir).size(); now > written) {
        written = now;
        lastNew = Clock::now();
      } else if (Clock::now() - lastNew > std::chrono::seconds(15)) {
        return false;
      }
      if (written < count) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  static int HelpersLeft() { return test::HelpersRunningFor(server_->Address()); }
  static void Run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
};

// Every byte value reaches the queue as it is: 0xFF, the helper's escape byte, too.
TEST_F(PrintServiceTest, TheHelperHandsEveryByteValueOverAsItIs) {
#ifndef MORVEL_HELPER_BINARY
  GTEST_SKIP() << "printing through the print service is not built";
#else
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  bytes += "\xff\xff\r\n";
  const std::size_t before = server_->Jobs().size();
  std::signal(SIGPIPE, SIG_IGN);  // as the viewer has it: a helper that has gone is EPIPE
  setenv("CUPS_SERVER", server_->Address().c_str(), 1);
  {
    PrintServicePort port("testq", PrintServicePort::kDeadline, MORVEL_HELPER_BINARY);
    ASSERT_EQ(port.Open(), 0);
    for (const char byte : bytes) ASSERT_EQ(port.WriteByte(static_cast<std::uint8_t>(byte)), 0);
    port.EndPrint(0);
  }
  unsetenv("CUPS_SERVER");
  ASSERT_TRUE(WaitForJobs(before + 1));
  EXPECT_EQ(server_->Jobs().back(), bytes);
#endif
}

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
  EXPECT_EQ(server_->LastTitle(), "Zarbo Slot Machine");  // the job is named after the sheet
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
  const struct {
    std::string lpt1, address, reason;
  } cases[] = {
      {"cups:refused", server_->Address(), "the queue \"refused\" does not take jobs"},
      {"cups:nosuchqueue", server_->Address(), "the print service has no queue \"nosuchqueue\""},
      {"cups: testq", server_->Address(), "the print service has no queue \" testq\""},
      {"cups:", stopped, "cannot reach the print service at " + stopped},
  };
  for (const auto& c : cases) {
    TerminalHarness t;
    StartAndWait(t, Environment(c.lpt1, c.address));
    PrintFromPage2(t);
    PrintFromPage2(t);
    ExpectPageShown(t, 1, 1, true);  // the screen says nothing of it
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << c.lpt1 << " " << c.address;
    // Once the terminal is the user's again, a line for each print that failed.
    const std::string line = "morvel: printing on \"" + c.lpt1 + "\": " + c.reason + "\r\n";
    const std::string& output = t.Output();
    const std::size_t givenBack = output.rfind("\x1b[?1049l");
    ASSERT_NE(givenBack, std::string::npos);
    EXPECT_EQ(output.substr(output.find("morvel: printing")), line + line) << c.lpt1;
    EXPECT_GT(output.find("morvel: printing"), givenBack);
  }
  close(closedPort);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(server_->Jobs("refused").empty());
  EXPECT_EQ(server_->Jobs().size(), before);
}

// With LPT1 unset (or empty), a print goes to the print service's default destination, chosen
// as lp chooses it: LPDEST, then PRINTER unless it is "lp", then the user's lpoptions, then the
// server's default.
TEST_F(PrintServiceTest, WithLpt1UnsetThePrintGoesWhereLpWouldPrint) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("morvel-home-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / ".cups");
  std::ofstream(home / ".cups" / "lpoptions") << "Default other\n";
  const struct {
    const char* what;
    std::map<std::string, std::string> environment;
    const char* queueDir;
  } cases[] = {
      {"the server's default", {{"LPT1", ""}}, "jobs"},
      {"LPDEST", {{"LPDEST", "other"}}, "other"},
      {"PRINTER", {{"PRINTER", "other"}}, "other"},
      {"PRINTER=lp, which names no choice", {{"PRINTER", "lp"}}, "jobs"},
      {"LPDEST before PRINTER", {{"LPDEST", "testq"}, {"PRINTER", "other"}}, "jobs"},
      {"the user's lpoptions", {{"HOME", home.string()}}, "other"},
      {"LPDEST before lpoptions", {{"HOME", home.string()}, {"LPDEST", "testq"}}, "jobs"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> environment = Environment("", server_->Address());
    environment.erase("LPT1");
    for (const auto& [name, value] : c.environment) environment[name] = value;
    const std::size_t before = server_->Jobs(c.queueDir).size();
    TerminalHarness t;
    t.Unset({"LPDEST", "PRINTER", "LPT1"});  // none of the test's own
    StartAndWait(t, environment);
    PrintFromPage2(t);
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << c.what;
    ASSERT_TRUE(WaitForJobs(before + 1, c.queueDir)) << c.what;
    EXPECT_EQ(server_->Jobs(c.queueDir).back(), PrintedSheet()) << c.what;
    EXPECT_EQ(t.Output().find("morvel: "), std::string::npos) << c.what << ": " << t.Output();
  }
  // A destination that LPDEST, PRINTER or lpoptions names and the print service has not is no
  // print, as with lp: never another printer in its place.
  std::ofstream(home / ".cups" / "lpoptions") << "Default nosuch\n";
  const struct {
    std::map<std::string, std::string> environment;
    std::string told;
  } missing[] = {
      {{{"PRINTER", ""}},
       "PRINTER environment variable names default destination that does not exist"},
      {{{"LPDEST", "nosuch"}},
       "LPDEST environment variable names default destination that does not exist"},
      {{{"HOME", home.string()}},
       "~/.cups/lpoptions file names default destination that does not exist"},
  };
  for (const auto& c : missing) {
    std::map<std::string, std::string> environment = Environment("", server_->Address());
    environment.erase("LPT1");
    for (const auto& [name, value] : c.environment) environment[name] = value;
    TerminalHarness t;
    t.Unset({"LPDEST", "PRINTER", "LPT1"});
    StartAndWait(t, environment);
    PrintFromPage2(t);
    t.Send("\x1b");
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0) << c.told;
    const std::string& output = t.Output();
    EXPECT_EQ(output.substr(std::min(output.size(), output.find("morvel: "))),
              "morvel: printing on \"cups:\": " + c.told +
                  "\r\nmorvel: LPT1 is unset, so morvel prints on the default printer; set "
                  "LPT1=cups:NAME to print on the print service's queue NAME, or LPT1=/dev/usb/lp0 "
                  "(say) on that printer device\r\n");
  }
  std::filesystem::remove_all(home);
}

// With LPT1 unset and no print service to be had (none is there, or the viewer has no print
// helper), the print goes to /dev/lp0 as ever; the next print looks for the print service again,
// and prints there once it is there.
TEST_F(PrintServiceTest, WithLpt1UnsetAndNoPrintServiceThePrintGoesToTheFirstParallelPort) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("morvel-later-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string socket = (dir / "cups.sock").string();
  const std::size_t before = server_->Jobs().size();
  TerminalHarness t;
  t.Unset({"LPDEST", "PRINTER", "LPT1"});
  StartAndWait(t, {{"CUPS_SERVER", socket}, {"HOME", "/nonexistent"}});
  PrintFromPage2(t);  // no print service there yet
  std::filesystem::create_symlink(server_->Socket(), socket);
  PrintFromPage2(t);  // now there is
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  ASSERT_TRUE(WaitForJobs(before + 1));
  EXPECT_EQ(server_->Jobs().back(), PrintedSheet());
  const std::string& output = t.Output();
  const std::size_t told = output.find("morvel: ");
  ASSERT_NE(told, std::string::npos) << output;
  EXPECT_EQ(output.substr(told),
            "morvel: printing on \"/dev/lp0\": No such file or directory\r\n"
            "morvel: LPT1 is unset and no default printer was found (cannot reach the print "
            "service at " +
                socket +
                "), so morvel prints on /dev/lp0; set LPT1=cups:NAME to "
                "print on the print service's queue NAME, or LPT1=/dev/usb/lp0 (say) on that "
                "printer device\r\n");
  // A viewer without its print helper finds no print service, whatever is there.
  std::filesystem::copy_file(test::kMorvel, dir / "morvel");
  TerminalHarness alone;
  alone.Unset({"LPDEST", "PRINTER", "LPT1"});
  ASSERT_TRUE(test::StartViewer(alone, (dir / "morvel").string(),
                                {{"CUPS_SERVER", server_->Address()}, {"HOME", "/nonexistent"}}));
  PrintFromPage2(alone);
  alone.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(alone.Wait()), 0);
  EXPECT_EQ(server_->Jobs().size(), before + 1);
  EXPECT_NE(alone.Output().find("morvel: printing on \"/dev/lp0\": No such file or directory\r\n"
                                "morvel: LPT1 is unset and no default printer was found (printing "
                                "through the print service is not built in), so morvel prints on "
                                "/dev/lp0; "),
            std::string::npos)
      << alone.Output();
  std::filesystem::remove_all(dir);
}

// A queue that stops taking jobs and takes them again: the print meanwhile fails, and the
// next ones are whole jobs, without a restart of the viewer between.
TEST_F(PrintServiceTest, AfterARefusedPrintTheNextPrintsAsSoonAsTheQueueTakesJobs) {
  const std::size_t before = server_->Jobs().size();
  TerminalHarness t;
  StartAndWait(t, Environment("cups:testq", server_->Address()));
  PrintFromPage2(t);
  ASSERT_TRUE(WaitForJobs(before + 1));
  Run("cupsreject -h " + server_->Address() + " testq");
  PrintFromPage2(t);
  Run("cupsaccept -h " + server_->Address() + " testq");
  PrintFromPage2(t);
  PrintFromPage2(t);
  ASSERT_TRUE(WaitForJobs(before + 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto jobs = server_->Jobs();
  ASSERT_EQ(jobs.size(), before + 3);
  for (std::size_t job = before; job < jobs.size(); ++job) EXPECT_EQ(jobs[job], PrintedSheet());
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
}

// SIGTERM or SIGKILL at any moment of a print: a job the print service gets is the whole sheet,
// never a part of it, and no helper outlives the viewer by more than a moment (2 s here, for
// a loaded machine).
TEST_F(PrintServiceTest, APrintCutShortByTheViewersEndIsNeverPrinted) {
  const std::size_t before = server_->Jobs().size();
  constexpr int kTrials = 12;
  for (int trial = 0; trial < kTrials; ++trial) {
    TerminalHarness t;
    StartAndWait(t, Environment("cups:", server_->Address()));
    t.Send("p");
    std::this_thread::sleep_for(std::chrono::milliseconds(trial * 3));
    const int signal = trial % 2 ? SIGKILL : SIGTERM;  // with the terminal given back, or not
    kill(t.Pid(), signal);
    const int status = t.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (HelpersLeft() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(HelpersLeft(), 0) << "trial " << trial;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto jobs = server_->Jobs();
  for (std::size_t job = before; job < jobs.size(); ++job) {
    EXPECT_EQ(jobs[job], PrintedSheet()) << "job " << job << " of " << jobs.size() - before;
  }
  std::printf("SIGTERM or SIGKILL in %d prints: %zu whole jobs handed over, the rest dropped\n",
              kTrials, jobs.size() - before);
  // Some prints were cut short (the first is ended as soon as P is sent): none of them reached
  // the server.
  EXPECT_LT(jobs.size() - before, static_cast<std::size_t>(kTrials)) << "no print was cut short";
  // A complete print is never lost: SIGTERM right after the viewer is back on page 1.
  TerminalHarness t;
  StartAndWait(t, Environment("cups:", server_->Address()));
  PrintFromPage2(t);
  kill(t.Pid(), SIGTERM);
  t.Wait();
  ASSERT_TRUE(WaitForJobs(jobs.size() + 1));
  EXPECT_EQ(server_->Jobs().back(), PrintedSheet());
}

// A hundred viewers printing to one queue at once: a hundred whole jobs, every terminal given
// back, no helper left.
TEST_F(PrintServiceTest, AHundredViewersPrintingAtOnceLoseNoPrint) {
  constexpr int kViewers = 100;
  const std::size_t before = server_->Jobs().size();
  std::vector<std::unique_ptr<TerminalHarness>> viewers;
  for (int i = 0; i < kViewers; ++i) {
    viewers.push_back(std::make_unique<TerminalHarness>());
    viewers.back()->Start(test::kMorvel, Environment("cups:", server_->Address()));
  }
  for (auto& t : viewers) ASSERT_TRUE(t->WaitForText(25, "PAGE  1"));
  for (auto& t : viewers) t->Send("p");
  for (auto& t : viewers) t->Send("\x1b");
  int ended = 0;
  for (auto& t : viewers) {
    const int status = t->Wait();
    ended += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(t->TermiosAsBefore());
  }
  EXPECT_EQ(ended, kViewers);
  ASSERT_TRUE(WaitForJobs(before + kViewers));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto jobs = server_->Jobs();
  EXPECT_EQ(jobs.size(), before + kViewers);
  int whole = 0;
  for (std::size_t job = before; job < jobs.size(); ++job) whole += jobs[job] == PrintedSheet();
  EXPECT_EQ(whole, kViewers);
  EXPECT_EQ(HelpersLeft(), 0);
  std::printf("%d viewers printing at once: %zu jobs, %d of them the whole sheet\n", kViewers,
              jobs.size() - before, whole);
}

}  // namespace
}  // namespace morvel
