// The real program where the world goes wrong: print servers that stall, terminals that stop
// reading, signals, closed or full standard streams, too little memory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/PrintFailures.h"
#include "platform/unix/printer/DevicePort.h"
#include "runtime/ErrorNumbers.h"
#include "tests/PrintServer.h"
#include "tests/PrinterLine.h"
#include "tests/Redirected.h"
#include "tests/Spawn.h"
#include "tests/StartedViewer.h"

namespace morvel {
namespace {

using test::kMorvel;
using test::PrintedSheet;
using test::PrinterLine;
using test::StartAndWait;
using test::TerminalHarness;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A print server on 127.0.0.1 that accepts connections and then fails its clients: it never
// answers, it answers a response whose body never comes, or it answers a byte every 50 ms,
// for ever.
class StallingServer {
 public:
  enum class Mode { kSilent, kEndlessBody, kTrickle };
  explicit StallingServer(Mode mode) : mode_(mode) {
    server_.Start([this] { Serve(); });
  }
  ~StallingServer() {
    server_.Stop();
    for (int fd : clients_) close(fd);
  }
  std::string Address() const { return server_.Address(); }

 private:
  void Serve() {
    if (mode_ == Mode::kTrickle) {
      for (int fd : clients_) [[maybe_unused]] auto sent = send(fd, "X", 1, MSG_NOSIGNAL);
    }
    const int client = server_.Accept(std::chrono::milliseconds(50));
    if (client < 0) return;
    clients_.push_back(client);
    if (mode_ == Mode::kEndlessBody) {
      char request[4096];
      [[maybe_unused]] auto got = read(client, request, sizeof request);
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
          "Content-Length: 1000000000\r\n\r\n\x02\x00";
      [[maybe_unused]] auto sent = write(client, head.data(), head.size());
    }
    if (mode_ == Mode::kTrickle) {
      const std::string head = "HTTP/1.1 200 OK\r\nX-Trickle: ";
      [[maybe_unused]] auto sent = write(client, head.data(), head.size());
    }
  }

  Mode mode_;
  std::vector<int> clients_;
  test::LoopbackServer server_;
};

// P against a server that stalls: the print fails within the helper's deadline, and the key
// typed meanwhile is answered afterwards; no helper is left. The line after the end tells the
// server's silence as that, not as a refusal.
TEST(HostileTest, AStalledPrintServerHoldsTheViewerOnlyUntilTheDeadline) {
  for (auto mode : {StallingServer::Mode::kSilent, StallingServer::Mode::kEndlessBody,
                    StallingServer::Mode::kTrickle}) {
    StallingServer server(mode);
    TerminalHarness t;
    StartAndWait(t,
                 {{"LPT1", "cups:"}, {"CUPS_SERVER", server.Address()}, {"HOME", "/nonexistent"}});
    const auto start = Clock::now();
    t.Send("p ");
    ASSERT_TRUE(t.WaitFor([&] { return t.Row(25).starts_with("PAGE  2"); },
                          std::chrono::milliseconds(15000)));
    const double seconds = SecondsSince(start);
    std::printf("stalled print server (%s): next key answered after %.2f s\n",
                mode == StallingServer::Mode::kSilent        ? "never answers"
                : mode == StallingServer::Mode::kEndlessBody ? "endless body"
                                                             : "a byte every 50 ms",
                seconds);
    EXPECT_LT(seconds, 5.5);
    EXPECT_EQ(test::HelpersRunningFor(server.Address()), 0);  // it ended by its own deadline
    t.Send("\x1b");
    const auto end = Clock::now();
    EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
    EXPECT_LT(SecondsSince(end), 2.0);
    EXPECT_NE(t.Output().find("morvel: printing on \"cups:\": the print service did not answer "
                              "within 3 seconds\r\n"),
              std::string::npos)
        << t.Output().substr(t.Output().rfind("\x1b[?1049l"));
  }
}

// A viewer killed while its helper waits on a server that trickles its answer: the helper ends
// by its own deadline, whatever the server does.
TEST(HostileTest, AHelperOutlivesAKilledViewerOnlyUntilItsOwnDeadline) {
  StallingServer server(StallingServer::Mode::kTrickle);
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", "cups:"}, {"CUPS_SERVER", server.Address()}, {"HOME", "/nonexistent"}});
  t.Send("p");
  const auto asked = Clock::now();  // on a loaded machine the helper may take a while to start
  while (test::HelpersRunningFor(server.Address()) == 0 && SecondsSince(asked) < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(test::HelpersRunningFor(server.Address()), 1);
  kill(t.Pid(), SIGKILL);
  t.Wait();
  const auto start = Clock::now();
  while (test::HelpersRunningFor(server.Address()) > 0 && SecondsSince(start) < 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("helper of a killed viewer, against a trickling server: gone after %.2f s\n",
              SecondsSince(start));
  EXPECT_EQ(test::HelpersRunningFor(server.Address()), 0);
  EXPECT_LT(SecondsSince(start), 5.0);  // its 3.5 s at most, and room for a loaded machine
}

// A signal while the helper starts, against a server that never answers: the wait for the
// helper goes on for the time left, and no deadline is skipped.
TEST(HostileTest, ASignalWhileTheHelperStartsNeitherShortensNorSkipsItsWait) {
  StallingServer server(StallingServer::Mode::kSilent);
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", "cups:"}, {"CUPS_SERVER", server.Address()}, {"HOME", "/nonexistent"}});
  const auto start = Clock::now();
  t.Send("p ");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(t.Pid(), SIGWINCH);
  ASSERT_TRUE(t.WaitFor([&] { return t.Row(25).starts_with("PAGE  2"); },
                        std::chrono::milliseconds(15000)));
  const double seconds = SecondsSince(start);
  std::printf("signal while the helper starts: next key answered after %.2f s\n", seconds);
  EXPECT_GT(seconds, 2.5);  // the helper's own request timeout ends the print, not the signal
  EXPECT_LT(seconds, 5.5);
  t.Send("\x1b");
  const auto end = Clock::now();
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  EXPECT_LT(SecondsSince(end), 2.0);
}

// A terminal that has stopped reading: the viewer's output is stuck in a write, and the
// signal still ends it at once, with the terminal's settings back.
TEST(HostileTest, SignalsEndTheViewerAtOnceWhenTheTerminalStopsReading) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    TerminalHarness t;
    StartAndWait(t);
    for (int i = 0; i < 200; ++i) t.Send(" ");  // pages of output that nobody reads
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = Clock::now();
    kill(t.Pid(), signal);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(t.Pid(), &status, WNOHANG)) == 0 && SecondsSince(start) < 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = SecondsSince(start);
    std::printf("signal %d with an unread terminal: ended after %.3f s\n", signal, seconds);
    ASSERT_EQ(ended, t.Pid()) << "signal " << signal << " did not end it";
    EXPECT_LT(seconds, 1.0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_TRUE(t.TermiosAsBefore()) << "signal " << signal;
    t.Forget();
  }
}

// Every signal whose default action ends a process, but SIGINT (Ctrl+Break, a key), SIGPIPE
// (ignored) and SIGKILL (which nothing can catch): every number up to SIGRTMAX but the few whose
// default is to be ignored, to stop or to continue, and glibc's own two below SIGRTMIN.
TEST(HostileTest, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
  const std::set<int> notEnding = {SIGCHLD, SIGCONT,  SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU,
                                   SIGURG,  SIGWINCH, SIGINT,  SIGPIPE, SIGKILL};
  std::vector<int> signals;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (signal > SIGSYS && signal < SIGRTMIN) continue;
    if (!notEnding.contains(signal)) signals.push_back(signal);
  }
  for (int signal : signals) {
    TerminalHarness t;
    StartAndWait(t);
    kill(t.Pid(), signal);
    const int status = t.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
    EXPECT_TRUE(t.TermiosAsBefore()) << strsignal(signal);
    EXPECT_FALSE(t.AltScreen()) << strsignal(signal);
    EXPECT_TRUE(t.CursorVisible()) << strsignal(signal);
    EXPECT_EQ(t.Row(1), "earlier output") << strsignal(signal);
  }
}

// The printer is the viewer's own terminal: after a finished print, an ending signal leaves
// the user's settings, not the ones the program had when it opened the printer.
TEST(HostileTest, APrinterThatIsTheViewersOwnTerminalGetsTheUsersSettingsBack) {
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", "/dev/tty"}});
  t.Send(" ");
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Send("p");  // the sheet goes onto the screen (the line's own CR LF), then page 1 is drawn
  const std::string lastLine = test::LineText(59);
  ASSERT_TRUE(t.WaitFor([&] { return t.Output().find(lastLine) != std::string::npos; }));
  t.Settle(std::chrono::milliseconds(300));
  kill(t.Pid(), SIGTERM);
  const int status = t.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(t.TermiosAsBefore());
}

// The printer is the viewer's own terminal: the sheet goes over the page, and the page is drawn
// whole again after the print, every cell right, and so are the pages after it.
TEST(HostileTest, APrintOnTheViewersOwnTerminalIsDrawnOverAfterIt) {
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", "/dev/tty"}});
  test::PrintFromPage2(t);
  t.Send(" ");
  test::ExpectPageShown(t, 24, 2, true);
  t.Send(" ");
  test::ExpectPageShown(t, 47, 3, true);
  t.Send("\x1b");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  EXPECT_EQ(t.Output().find("morvel: printing"), std::string::npos);
}

// A hand-made terminfo entry whose rmcup is 2 KB: the handlers give all of it back.
TEST(HostileTest, AGiveBackOfAnyLengthIsWrittenWholeBySignalHandlers) {
  char dir[] = "/tmp/morvel-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string source = std::string(dir) + "/long.src";
  {
    std::string rmcup = "\\E[?1049l";
    for (int i = 0; i < 700; ++i) rmcup += "\\E[m";
    std::ofstream(source) << "morvel-long|xterm with a long rmcup,\n\trmcup=" << rmcup
                          << ",\n\tuse=xterm-256color,\n";
  }
  const std::string compile = "tic -x -o " + std::string(dir) + " " + source + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0);
  TerminalHarness t;
  StartAndWait(t, {{"TERM", "morvel-long"}, {"TERMINFO", dir}});
  ASSERT_TRUE(t.AltScreen());
  kill(t.Pid(), SIGTERM);
  const int status = t.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(t.TermiosAsBefore());
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.Row(1), "earlier output");
  std::filesystem::remove_all(dir);
}

// The program with its descriptors as `setup` leaves them in the child; input " Esc" on standard
// input where it is open.
test::RedirectedRun RunWith(const std::function<void()>& setup,
                            const std::string& input = " \x1b") {
  return test::RunRedirected(kMorvel, input, {}, setup);
}

TEST(HostileTest, ClosedStandardDescriptorsAreNoInputAndNoOutput) {
  const test::RedirectedRun normal = RunWith([] {});
  ASSERT_TRUE(WIFEXITED(normal.status));
  // No input: the end of input after page 1, whatever took its number otherwise.
  const test::RedirectedRun noInput = RunWith([] { close(0); });
  ASSERT_TRUE(WIFEXITED(noInput.status)) << "status " << noInput.status;
  EXPECT_EQ(WEXITSTATUS(noInput.status), 0);
  EXPECT_NE(noInput.output.find("PAGE  1"), std::string::npos);
  EXPECT_EQ(noInput.output.find("PAGE  2"), std::string::npos);
  for (const auto& closeThem : std::vector<std::function<void()>>{
           [] { close(0), close(1); }, [] { close(1); }, [] { close(0), close(1), close(2); }}) {
    const test::RedirectedRun run = RunWith(closeThem);
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.output, "");
  }
}

TEST(HostileTest, OutputThatCannotBeWrittenIsAFailureThatSaysWhy) {
  const test::RedirectedRun full = RunWith([] {
    const int fd = open("/dev/full", O_WRONLY);
    dup2(fd, 1);
    close(fd);
  });
  ASSERT_TRUE(WIFEXITED(full.status));
  EXPECT_EQ(WEXITSTATUS(full.status), 1);
  EXPECT_EQ(full.errors, "morvel: cannot write the screen: No space left on device\n");
  // A reader that has gone is a normal end.
  const test::RedirectedRun gone = RunWith([] {
    int p[2];
    if (pipe(p) != 0) _exit(126);
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
  });
  ASSERT_TRUE(WIFEXITED(gone.status));
  EXPECT_EQ(WEXITSTATUS(gone.status), 0);
  EXPECT_EQ(gone.errors, "");
}

// A serial printer: its line's settings come back however the viewer ends.
TEST(HostileTest, APrinterThatIsATerminalGetsItsSettingsBackAfterASignal) {
  PrinterLine line;
  ASSERT_TRUE(line.Opened());
  const termios before = line.Get();
  ASSERT_TRUE(before.c_oflag & OPOST);
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", line.Name()}});
  t.Send("p");
  EXPECT_EQ(line.Printed(PrintedSheet().size(), std::chrono::seconds(10)), PrintedSheet());
  EXPECT_FALSE(line.Get().c_oflag & OPOST);  // the viewer's own line ends, untouched
  kill(t.Pid(), SIGTERM);
  t.Wait();
  EXPECT_EQ(line.Get().c_oflag, before.c_oflag);
}

// A printer that takes no byte within the deadline is not ready (24), though only a parallel
// port can report a status.
TEST(HostileTest, APrinterThatTakesNothingIsNotReady) {
  PrinterLine line;
  ASSERT_TRUE(line.Opened());
  ASSERT_EQ(tcflow(line.Slave(), TCOOFF), 0);  // the line takes nothing, as a stuck printer
  SignalRestore restore;
  DevicePort printer(line.Name(), restore, nullptr, std::chrono::milliseconds(300));
  ASSERT_EQ(printer.Open(), 0);
  const auto start = Clock::now();
  EXPECT_EQ(printer.WriteByte('a'), kDeviceTimeout);
  EXPECT_GE(SecondsSince(start), 0.29);
  printer.Close();
}

// A printer that takes a few bytes now and then, each within the byte's deadline: the print
// fails at its own deadline, told as that, and never holds the viewer longer.
TEST(HostileTest, APrinterThatTricklesFailsThePrintAtItsDeadline) {
  PrinterLine line(PrinterLine::Settings::kRaw);
  ASSERT_TRUE(line.Opened());
  const int slave = line.Slave();
  const std::string name = line.Name();
  ASSERT_EQ(tcflow(slave, TCOOFF), 0);
  std::atomic<bool> done{false};
  std::thread trickle([&] {  // the line let go for a moment every 200 ms
    while (!done) {
      tcflow(slave, TCOON);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      tcflow(slave, TCOOFF);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  SignalRestore restore;
  PrintFailures failures;
  DevicePort printer(name, restore, &failures, std::chrono::milliseconds(1000),
                     std::chrono::milliseconds(1500));
  ASSERT_EQ(printer.Open(), 0);
  const auto start = Clock::now();
  int error = 0;
  std::size_t taken = 0;
  for (; taken < 100000 && (error = printer.WriteByte('a')) == 0; ++taken) {
  }
  const double seconds = SecondsSince(start);
  printer.EndPrint(error);
  done = true;
  trickle.join();
  EXPECT_EQ(error, kDeviceTimeout);
  EXPECT_GT(taken, 0u);
  EXPECT_GE(seconds, 1.4);
  EXPECT_LT(seconds, 2.5);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  failures.Report(stream, false);
  std::fclose(stream);
  EXPECT_EQ(std::string(text, size), "morvel: printing on \"" + name +
                                         "\": the printer did not take the whole print within "
                                         "1500 ms\n");
  std::free(text);
  printer.Close();
}

// SIGALRM while a print waits for the device ends the viewer, as every ending signal does:
// the device's deadline is kept by a timer of its own, not the process's alarm.
TEST(HostileTest, SigalrmDuringADevicePrintEndsTheViewer) {
  PrinterLine line;
  ASSERT_TRUE(line.Opened());
  ASSERT_EQ(tcflow(line.Slave(), TCOOFF), 0);  // the print waits on its first byte
  TerminalHarness t;
  StartAndWait(t, {{"LPT1", line.Name()}});
  t.Send("p");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(t.Pid(), SIGALRM);
  const int status = t.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << status;
  EXPECT_TRUE(t.TermiosAsBefore());
  EXPECT_FALSE(t.AltScreen());
}

// Under an address-space limit around the least the program starts with, every run either
// works or ends, none restarts for ever.
TEST(HostileTest, TooLittleMemoryEndsTheViewerRatherThanRestartingForEver) {
#ifdef MORVEL_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
  const std::string expected = RunWith([] {}).output;
  auto limited = [](rlim_t bytes) {
    return RunWith([bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    });
  };
  // The least limit at which the program works, to 64 KiB.
  rlim_t low = 1 << 20, high = 256 << 20;
  ASSERT_EQ(limited(high).output, expected);
  while (high - low > (64 << 10)) {
    const rlim_t middle = (low + high) / 2;
    (limited(middle).output == expected ? high : low) = middle;
  }
  std::printf("least address space that works: %lu kB\n", static_cast<unsigned long>(high >> 10));
  // Around that limit each run either shows its pages, or ends with the one line that says why
  // and a failure status; the limits below it are ones where it runs out.
  int ranOut = 0;
  // Below some limit the program never reaches main, which nothing of its own can answer:
  // glibc's static start-up faults on an allocation that failed (in _dl_init_paths, seen in
  // gdb), killed by SIGSEGV with nothing written; the dynamic loader cannot map a library or
  // make the first thread's TLS, and says so, status 127. The sweep starts where that ends.
  const auto startUpFails = [&](rlim_t bytes) {
    const test::RedirectedRun run = limited(bytes);
    const bool faulted = WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGSEGV &&
                         run.output.empty() && run.errors.empty();
    // Its own lines all begin "morvel: "; the loader's do not, and it never ends with 127.
    const bool notLoaded = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 127 &&
                           !run.errors.starts_with("morvel: ");
    return faulted || notLoaded;
  };
  rlim_t starts = high, faults = 64 << 10;
  ASSERT_TRUE(startUpFails(faults));
  while (starts - faults > (16 << 10)) {
    const rlim_t middle = (starts + faults) / 2;
    (startUpFails(middle) ? faults : starts) = middle;
  }
  for (rlim_t bytes = starts; bytes <= high + (1 << 20); bytes += 32 << 10) {
    const test::RedirectedRun run = limited(bytes);
    ASSERT_NE(run.status, -1) << bytes << ": did not end";
    EXPECT_LT(run.output.size(), 4 * expected.size()) << bytes << ": floods its output";
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 && run.output == expected) continue;
    ++ranOut;
    ASSERT_TRUE(WIFEXITED(run.status)) << bytes << ": status " << run.status;
    EXPECT_NE(WEXITSTATUS(run.status), 0) << bytes;
    EXPECT_EQ(run.errors, "morvel: out of memory\n") << bytes;
  }
  EXPECT_GT(ranOut, 0) << "no limit was too little";
}

}  // namespace
}  // namespace morvel
