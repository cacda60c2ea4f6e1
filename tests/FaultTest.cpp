// The real program when the world fails it: each system call it makes failed in turn (strace's
// fault injection), memory running out at each allocation (a failing allocator), and a print
// server behind a connection that stalls, pauses or breaks. Each run goes through one key
// script: page 2, print, Esc. Whatever fails, the program ends within 10 seconds of the Esc,
// not by a crash, with a status its manual names; the terminal has its settings and its screen
// back; and each print through the print service is a whole job, or none and a line that says why.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ErrorNumbers.h"
#include "tests/PrintServer.h"
#include "tests/PrinterLine.h"
#include "tests/Redirected.h"
#include "tests/Sheet.h"
#include "tests/support/TerminalHarness.h"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using test::PrintedSheet;
using test::PrintServer;
using test::TerminalHarness;
using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

const std::string kMorvel = MORVEL_BINARY;
const std::string kDynamicMorvel = MORVEL_DYNAMIC_BINARY;
const std::string kHelper = MORVEL_HELPER_BINARY;
const std::string kFailingAllocator = FAILING_ALLOCATOR_LIBRARY;
const std::string kStallingResolver = STALLING_RESOLVER_LIBRARY;
constexpr const char* kFailureLine = "morvel: printing on ";

// What one run of the key script showed.
struct Outcome {
  std::string what;           // what was failed
  bool ended = false;         // by itself, within 10 seconds of the Esc
  int status = 0;             // its wait status
  bool printed = false;       // the print key was answered with page 1
  bool settingsBack = false;  // the line's settings as before
  bool screenBack = false;    // the user's screen and cursor
  bool toldFailure = false;   // a print failure on standard error
  std::string output;         // all the terminal got
};

Outcome RunKeys(const std::string& what, const std::vector<std::string>& argv,
                const Environment& environment) {
  Outcome run;
  run.what = what;
  TerminalHarness t;
  t.Show("earlier output\r\n$ ");
  t.Start(argv, environment);
  // Each step waits for its page only while the program runs.
  const auto page = [&](int number, std::chrono::milliseconds timeout) {
    const std::string legend = "PAGE  " + std::to_string(number);
    return t.WaitFor([&] { return t.Ended() || t.Row(25).starts_with(legend); }, timeout) &&
           !t.Ended();
  };
  if (page(1, 3s)) {
    t.Send(" ");
    if (page(2, 2s)) {
      t.Send("p");
      run.printed = page(1, 7s);  // a print gives up within 5 s
    }
  }
  if (!t.Ended()) t.Send("\x1b");
  run.ended = t.WaitForEnd(10s);
  if (!run.ended) kill(t.Pid(), SIGKILL);
  run.status = t.Wait();
  run.settingsBack = t.TermiosAsBefore();
  // Read from the bytes, not the emulator: libvterm restores a cursor never saved, hidden, when
  // it leaves an alternate screen never entered; xterm keeps it shown.
  const auto undone = [&](std::string_view take, std::string_view giveBack) {
    const std::size_t taken = t.Output().rfind(take);
    const std::size_t given = t.Output().rfind(giveBack);
    return taken == std::string::npos || (given != std::string::npos && given > taken);
  };
  run.screenBack = undone("\x1b[?1049h", "\x1b[?1049l") && undone("\x1b[?25l", "\x1b[?25h");
  run.output = t.Output();
  run.toldFailure = run.output.find(kFailureLine) != std::string::npos;
  return run;
}

// Runs every case, several at once, and gives their runs in order.
std::vector<Outcome> RunAll(const std::vector<std::function<Outcome()>>& cases) {
  std::vector<Outcome> runs(cases.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  for (unsigned i = 0; i < count; ++i) {
    workers.emplace_back([&] {
      for (std::size_t at; (at = next++) < cases.size();) runs[at] = cases[at]();
    });
  }
  for (std::thread& worker : workers) worker.join();
  return runs;
}

// The checks every run passes, whatever was failed. `strict`: the failure was one the program
// gets past unseen, and the run is one without failures.
void ExpectSound(const Outcome& run, bool strict = false) {
  SCOPED_TRACE(run.what);
  ASSERT_TRUE(run.ended) << "still running 10 s after the Esc";
  if (WIFSIGNALED(run.status)) {
    ADD_FAILURE() << "ended by " << strsignal(WTERMSIG(run.status));
    return;
  }
  const int code = WEXITSTATUS(run.status);
  EXPECT_TRUE(code == 0 || code == 1 || code == 255) << "status " << code;
  EXPECT_TRUE(run.screenBack) << "the terminal's screen was not given back: "
                              << testing::PrintToString(run.output.substr(
                                     run.output.size() -
                                     std::min<std::size_t>(run.output.size(), 200)));
  // A line that will not take the user's settings back is told so.
  const bool toldSettings =
      code == 1 &&
      run.output.find("cannot give the terminal its settings back") != std::string::npos;
  EXPECT_TRUE(run.settingsBack || toldSettings) << "the line's settings were not given back";
  // A failure told says something true.
  for (std::size_t at = run.output.find(kFailureLine); at != std::string::npos;
       at = run.output.find(kFailureLine, at + 1)) {
    const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
    const std::string reason = line.substr(line.find(": ", std::strlen(kFailureLine)) + 2);
    EXPECT_FALSE(reason.empty() || reason.find("Success") != std::string::npos ||
                 reason.find("successful-ok") != std::string::npos)
        << line;
  }
  if (strict) {
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(run.printed);
    EXPECT_FALSE(run.toldFailure) << run.output.substr(run.output.find(kFailureLine));
  }
}

// Every job the server got is the whole sheet; a print answered without a failure line is
// among them; nothing is left half done on the server.
void ExpectWholePrints(const std::vector<Outcome>& runs, PrintServer& server, std::size_t before) {
  std::size_t delivered = 0, attempted = 0, whole = 0;
  for (const Outcome& run : runs) {
    attempted += run.printed;
    delivered += run.printed && !run.toldFailure && run.ended && WIFEXITED(run.status);
  }
  std::vector<std::string> jobs;
  for (const auto end = Clock::now() + 30s; Clock::now() < end;
       std::this_thread::sleep_for(100ms)) {
    jobs = server.Jobs();
    if (jobs.size() - before >= delivered && server.UnfinishedJobs().empty()) break;
  }
  jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(before));
  for (std::size_t job = 0; job < jobs.size(); ++job) {
    EXPECT_EQ(jobs[job], PrintedSheet()) << "job " << job << " is not the whole sheet";
    whole += jobs[job] == PrintedSheet();
  }
  EXPECT_GE(jobs.size(), delivered) << "a print lost without a word";
  EXPECT_LE(jobs.size(), attempted);
  EXPECT_EQ(server.UnfinishedJobs(), "") << "jobs left open on the server";
  std::printf("%zu runs: %zu prints tried, %zu told delivered, %zu jobs, %zu of them whole\n",
              runs.size(), attempted, delivered, jobs.size(), whole);
}

// The call numbers to fail of a system call made `count` times: the first twelve, then eight
// spread over the rest.
std::vector<int> CallNumbers(int count) {
  std::vector<int> numbers;
  for (int n = 1; n <= std::min(count, 12); ++n) numbers.push_back(n);
  for (int i = 1; count > 12 && i <= 8; ++i) {
    const int n = 12 + (count - 12) * i / 8;
    if (n > numbers.back()) numbers.push_back(n);
  }
  return numbers;
}

// How often each system call is made, from strace's summary in `path`.
std::map<std::string, int> CallCounts(const std::string& path) {
  std::map<std::string, int> counts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) continue;
    if (words.back() == "total") continue;
    counts[words.back()] = std::atoi(words[3].c_str());
  }
  return counts;
}

bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

class FaultTest : public test::PrintServerSuite {
 protected:
  void SetUp() override {
    PrintServerSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!Have("strace")) GTEST_SKIP() << "no strace on this machine";
    char pattern[] = "/tmp/morvel-fault-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The viewer runs its helper from its own folder: a copy of it there, beside a helper that
    // runs the real one under strace, as MORVEL_HELPER_STRACE says.
    std::filesystem::copy_file(kMorvel, dir_ + "/morvel");
    std::ofstream(dir_ + "/morvel-cups")
        << "#!/bin/sh\nexec strace -qq $MORVEL_HELPER_STRACE " << kHelper << " \"$@\"\n";
    std::filesystem::permissions(dir_ + "/morvel-cups", std::filesystem::perms(0755));
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  static Environment Printing() {
    return {{"LPT1", "cups:"}, {"CUPS_SERVER", server_->Address()}, {"HOME", "/nonexistent"}};
  }
  // The viewer under strace with `options`; its helper under strace with `helperOptions`.
  std::vector<std::string> Traced(const std::string& options) const {
    std::vector<std::string> argv = {"/usr/bin/strace", "-qq"};
    std::istringstream words(options);
    for (std::string word; words >> word;) argv.push_back(word);
    argv.push_back("--");
    argv.push_back(dir_ + "/morvel");
    return argv;
  }
  Environment HelperTraced(const std::string& options) const {
    Environment environment = Printing();
    environment["MORVEL_HELPER_STRACE"] = options;
    return environment;
  }
  // How often the viewer, or its helper, makes each system call in an untouched run.
  std::map<std::string, int> Counted(bool helper) const {
    const std::string summary = dir_ + (helper ? "/helper-calls" : "/viewer-calls");
    const Outcome run =
        helper ? RunKeys("counting", Traced("-o /dev/null"), HelperTraced("-c -o " + summary))
               : RunKeys("counting", Traced("-c -o " + summary), HelperTraced("-o /dev/null"));
    ExpectSound(run, true);
    return CallCounts(summary);
  }

  std::string dir_;
};

struct Injection {
  const char* call;
  const char* error;
  bool unseen;  // the program gets past it as if nothing had failed
};

TEST_F(FaultTest, EachSystemCallOfTheViewerFailedInTurn) {
  const Injection injections[] = {
      {"read", "EINTR", true},     {"write", "EINTR", true},          {"poll", "EINTR", true},
      {"ioctl", "EINTR", true},    {"wait4", "EINTR", true},          {"openat", "EINTR", false},
      {"read", "EIO", false},      {"read", "EAGAIN", false},         {"write", "EIO", false},
      {"write", "EAGAIN", false},  {"poll", "ENOMEM", false},         {"ioctl", "EIO", false},
      {"openat", "EMFILE", false}, {"pipe2", "EMFILE", false},        {"clone", "EAGAIN", false},
      {"fcntl", "EBADF", false},   {"wait4", "ECHILD", false},        {"kill", "EPERM", false},
      {"close", "EIO", false},     {"rt_sigaction", "EINVAL", false}, {"readlink", "ENOENT", false},
  };
  const auto counts = Counted(false);
  ASSERT_FALSE(counts.empty());
  const std::size_t before = server_->Jobs().size();
  std::vector<std::function<Outcome()>> cases;
  std::vector<bool> unseen;
  for (const Injection& injection : injections) {
    const auto count = counts.find(injection.call);
    if (count == counts.end()) continue;
    for (int n : CallNumbers(count->second)) {
      const std::string what = std::string(injection.call) + " " + injection.error + " at call " +
                               std::to_string(n) + " of " + std::to_string(count->second);
      const std::string inject = "-o /dev/null -e inject=" + std::string(injection.call) +
                                 ":error=" + injection.error + ":when=" + std::to_string(n);
      cases.push_back([=, this] { return RunKeys(what, Traced(inject), Printing()); });
      unseen.push_back(injection.unseen);
    }
  }
  const std::vector<Outcome> runs = RunAll(cases);
  for (std::size_t i = 0; i < runs.size(); ++i) ExpectSound(runs[i], unseen[i]);
  ExpectWholePrints(runs, *server_, before);
}

TEST_F(FaultTest, EachSystemCallOfThePrintHelperFailedInTurn) {
  const Injection injections[] = {
      {"read", "EINTR", false},
      {"write", "EINTR", false},
      {"sendto", "EINTR", false},
      {"recvfrom", "EINTR", false},
      {"poll", "EINTR", false},
      {"read", "EIO", false},
      {"write", "EIO", false},
      {"sendto", "EAGAIN", false},
      {"sendto", "ECONNRESET", false},
      {"recvfrom", "ECONNRESET", false},
      {"recvfrom", "EAGAIN", false},
      {"poll", "ENOMEM", false},
      {"connect", "ECONNREFUSED", false},
      {"socket", "EMFILE", false},
      {"openat", "EACCES", false},
      {"setitimer", "EINVAL", false},
  };
  const auto counts = Counted(true);
  ASSERT_FALSE(counts.empty());
  const std::size_t before = server_->Jobs().size();
  std::vector<std::function<Outcome()>> cases;
  for (const Injection& injection : injections) {
    const auto count = counts.find(injection.call);
    if (count == counts.end()) continue;
    for (int n : CallNumbers(count->second)) {
      const std::string what = std::string("the helper's ") + injection.call + " " +
                               injection.error + " at call " + std::to_string(n) + " of " +
                               std::to_string(count->second);
      const std::string inject = "-o /dev/null -e inject=" + std::string(injection.call) +
                                 ":error=" + injection.error + ":when=" + std::to_string(n);
      cases.push_back(
          [=, this] { return RunKeys(what, Traced("-o /dev/null"), HelperTraced(inject)); });
    }
  }
  const std::vector<Outcome> runs = RunAll(cases);
  for (const Outcome& run : runs) ExpectSound(run);
  ExpectWholePrints(runs, *server_, before);
}

// A printer device whose open or writes are interrupted, or say they would block: the print
// goes on and the printer gets every byte, once.
TEST_F(FaultTest, APrinterDeviceGetsEveryByteThroughInterruptedCalls) {
  const struct {
    const char* call;
    const char* error;
    int at;
  } cases[] = {{"openat", "EINTR", 1},
               {"write", "EINTR", 1},
               {"write", "EINTR", 1000},
               {"write", "EAGAIN", 1},
               {"write", "EAGAIN", 2696}};
  for (const auto& c : cases) {
    test::PrinterLine line(test::PrinterLine::Settings::kRaw);
    ASSERT_TRUE(line.Opened());
    const std::string device = line.Name();
    const std::string what = std::string(c.call) + " " + c.error + " at call " +
                             std::to_string(c.at) + " on the printer";
    // Only the calls on the printer are counted and failed.
    const Outcome run = RunKeys(what,
                                Traced("-o /dev/null -P " + device + " -e inject=" + c.call +
                                       ":error=" + c.error + ":when=" + std::to_string(c.at)),
                                {{"LPT1", device}});
    ExpectSound(run, true);
    // Everything it got: the run has ended.
    const std::string printed = line.Printed(PrintedSheet().size() + 1, 300ms);
    EXPECT_EQ(printed, PrintedSheet()) << what;
  }
}

// The printer's deadline timer failing: one that cannot be made or armed ends the print with
// that reason before a byte goes (a write without a deadline could hold the viewer for ever);
// one that cannot be stopped after a byte is made anew, and the print goes on whole.
TEST_F(FaultTest, APrinterDeadlineThatCannotBeKeptEndsThePrintWithItsReason) {
  const struct {
    const char* inject;
    bool printed;
  } cases[] = {{"timer_create:error=EAGAIN", false},
               {"timer_settime:error=EINVAL:when=1", false},
               {"timer_settime:error=EINVAL:when=2", true}};
  for (const auto& c : cases) {
    test::PrinterLine line(test::PrinterLine::Settings::kRaw);
    ASSERT_TRUE(line.Opened());
    const std::string device = line.Name();
    const Outcome run = RunKeys(c.inject, Traced("-o /dev/null -e inject=" + std::string(c.inject)),
                                {{"LPT1", device}});
    ExpectSound(run, c.printed);
    // Everything it got: the run has ended.
    const std::string printed = line.Printed(PrintedSheet().size() + 1, 300ms);
    EXPECT_EQ(printed, c.printed ? PrintedSheet() : "") << c.inject;
    if (!c.printed) {
      EXPECT_NE(run.output.find(": cannot keep the printer's deadline: "), std::string::npos)
          << c.inject;
    }
  }
}

// Every allocation of a run failed in turn, and every one from there on: the program (and its
// helper, which has the same allocator) never ends in an abort.
TEST_F(FaultTest, MemoryRunningOutAtEachAllocation) {
  const std::string counted = dir_ + "/allocations";
  Environment environment = Printing();
  environment["LD_PRELOAD"] = kFailingAllocator;
  Environment counting = environment;
  counting["MORVEL_COUNT_ALLOCATIONS"] = counted;
  const Outcome untouched = RunKeys("counting", {kDynamicMorvel}, counting);
  ExpectSound(untouched, true);
  // The viewer's count: the largest of the files the viewer and its helper left.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (!entry.path().filename().string().starts_with("allocations.")) continue;
    std::ifstream in(entry.path());
    int made = 0;
    in >> made;
    count = std::max(count, made);
  }
  ASSERT_GT(count, 0);
  const std::size_t before = server_->Jobs().size();
  std::vector<std::function<Outcome()>> cases;
  // Every one up to 400, then every seventh.
  for (int n = 1; n <= count; n += n < 400 ? 1 : 7) {
    for (const char* after : {"", "+"}) {
      const std::string setting = std::to_string(n) + after;
      cases.push_back([=] {
        Environment failing = environment;
        failing["MORVEL_FAIL_ALLOCATION"] = setting;
        return RunKeys("allocation " + setting + " of " + std::to_string(count) + " failed",
                       {kDynamicMorvel}, failing);
      });
    }
  }
  const std::vector<Outcome> runs = RunAll(cases);
  for (const Outcome& run : runs) ExpectSound(run);
  ExpectWholePrints(runs, *server_, before);
}

// Between the helper and the print server: a connection that stops forwarding, pauses or is
// cut after `after` bytes from the helper; or one that holds each of the server's answers for
// `pause` after its HTTP header and again in the middle of what follows, as a lost segment's
// retransmission does on a real network.
class Proxy {
 public:
  // kAnswerTheJob: every request passes but the job's, the one large request, which is read
  // whole and answered with `answer` (and the connection closed).
  enum class Mode { kStall, kPause, kCut, kPauseAnswers, kAnswerTheJob };
  Proxy(int serverPort, Mode mode, std::size_t after, std::chrono::milliseconds pause = 0ms,
        std::string answer = {})
      : serverPort_(serverPort),
        mode_(mode),
        after_(after),
        pause_(pause),
        answer_(std::move(answer)) {
    proxy_.Start([this] { Serve(); });
  }
  ~Proxy() {
    proxy_.Stop();
    for (auto [client, server] : pairs_) {
      close(client);
      close(server);
    }
  }
  std::string Address() const { return proxy_.Address(); }

 private:
  void Serve() {
    std::vector<pollfd> fds = {{proxy_.Listener(), POLLIN, 0}};
    for (auto [client, server] : pairs_) {
      fds.push_back({client, static_cast<short>(held_ ? 0 : POLLIN), 0});
      fds.push_back({server, static_cast<short>(held_ ? 0 : POLLIN), 0});
    }
    if (poll(fds.data(), fds.size(), 20) <= 0) return;
    if (fds[0].revents & POLLIN) Accept();
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto& pair = pairs_[(i - 1) / 2];
      if (pair.first >= 0) Forward(pair, i % 2 == 1);
    }
  }
  void Accept() {
    const int client = proxy_.Accept(0ms);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = test::Loopback(serverPort_);
    connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pairs_.emplace_back(client, server);
  }
  void Forward(std::pair<int, int>& pair, bool upstream) {
    auto& [client, server] = pair;
    if (upstream && !passed_ && forwarded_ >= after_) {
      Act(client, server);
      if (client < 0 || held_) return;
    }
    char bytes[4096];
    std::size_t room = sizeof bytes;
    if (upstream && !passed_) room = std::min(room, after_ - forwarded_);
    const ssize_t n = read(upstream ? client : server, bytes, room);
    if (n <= 0) {
      close(client);
      close(server);
      client = server = -1;
      return;
    }
    if (!upstream && mode_ == Mode::kPauseAnswers) {
      PauseAnswer(client, std::string_view(bytes, static_cast<std::size_t>(n)));
      return;
    }
    if (upstream && mode_ == Mode::kAnswerTheJob) {
      AnswerTheJob(pair, std::string_view(bytes, static_cast<std::size_t>(n)));
      return;
    }
    [[maybe_unused]] const auto sent =
        write(upstream ? server : client, bytes, static_cast<std::size_t>(n));
    if (!upstream) return;
    forwarded_ += static_cast<std::size_t>(n);
    if (!passed_ && forwarded_ >= after_) Act(client, server);
  }
  // The answer's header, a pause, half of the rest, a pause, the other half.
  void PauseAnswer(int client, std::string_view bytes) {
    const auto send = [client](std::string_view part) {
      [[maybe_unused]] const auto sent = write(client, part.data(), part.size());
    };
    const std::size_t header = bytes.find("\r\n\r\n");
    if (header == std::string_view::npos) return send(bytes);
    send(bytes.substr(0, header + 4));
    std::this_thread::sleep_for(pause_);
    const std::string_view rest = bytes.substr(header + 4);
    if (rest.empty()) return;
    send(rest.substr(0, rest.size() / 2));
    std::this_thread::sleep_for(pause_);
    send(rest.substr(rest.size() / 2));
  }
  // A request's bytes held until its header is in: a small one is passed on, the job is read
  // whole and answered here. Its connection stays open, as a server's does.
  void AnswerTheJob(std::pair<int, int>& pair, std::string_view bytes) {
    const auto [client, server] = pair;
    Request& request = requests_[client];
    request.bytes.append(bytes);
    while (!request.bytes.empty()) {
      if (request.body > 0) {  // a question's body, or the job's
        const std::size_t part = std::min(request.body, request.bytes.size());
        if (!request.job) {
          [[maybe_unused]] const auto sent = write(server, request.bytes.data(), part);
        }
        request.bytes.erase(0, part);
        request.body -= part;
        if (request.body == 0 && request.job) {
          [[maybe_unused]] const auto sent = write(client, answer_.data(), answer_.size());
        }
        continue;
      }
      const std::size_t header = request.bytes.find("\r\n\r\n");
      if (header == std::string::npos) return;
      const std::size_t field = request.bytes.find("Content-Length: ");
      request.body =
          field < header ? std::strtoul(request.bytes.c_str() + field + 16, nullptr, 10) : 0;
      request.job = request.body >= 1000;  // the job: the rest are questions
      if (!request.job) {
        [[maybe_unused]] const auto sent = write(server, request.bytes.data(), header + 4);
      } else if (request.bytes.find("Expect: 100-continue") < header) {
        constexpr std::string_view kGoOn = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const auto sent = write(client, kGoOn.data(), kGoOn.size());
      }
      request.bytes.erase(0, header + 4);
      if (request.body == 0 && request.job) {
        [[maybe_unused]] const auto sent = write(client, answer_.data(), answer_.size());
      }
    }
  }
  // The byte count is reached.
  void Act(int& client, int& server) {
    passed_ = true;
    switch (mode_) {
      case Mode::kStall: held_ = true; break;  // both ways, for good
      case Mode::kPause: std::this_thread::sleep_for(pause_); break;
      case Mode::kCut:
        close(client);
        close(server);
        client = server = -1;
        break;
      case Mode::kPauseAnswers:
      case Mode::kAnswerTheJob: break;
    }
  }

  int serverPort_;
  Mode mode_;
  std::size_t after_;
  std::chrono::milliseconds pause_;
  std::string answer_;
  struct Request {
    std::string bytes;     // what has come of it and is not yet passed on or read
    std::size_t body = 0;  // how much of its body is still to come
    bool job = false;
  };
  std::map<int, Request> requests_;  // each client's request under way
  std::vector<std::pair<int, int>> pairs_;
  std::size_t forwarded_ = 0;
  bool passed_ = false;
  bool held_ = false;
  test::LoopbackServer proxy_;
};

TEST_F(FaultTest, APrintServerThatStallsPausesOrBreaksOffMidJob) {
  const std::string address = server_->Address();
  const int serverPort = std::atoi(address.substr(address.find(':') + 1).c_str());
  const auto run = [&](Proxy::Mode mode, std::size_t after, std::chrono::milliseconds pause) {
    return [=] {
      Proxy proxy(serverPort, mode, after, pause);
      Environment environment = Printing();
      environment["CUPS_SERVER"] = proxy.Address();
      const std::string what = mode == Proxy::Mode::kStall ? "stalls"
                               : mode == Proxy::Mode::kCut ? "is cut"
                               : mode == Proxy::Mode::kPauseAnswers
                                   ? "holds each answer"
                                   : "pauses " + std::to_string(pause.count()) + " ms";
      return RunKeys("the connection " + what + " after " + std::to_string(after) + " bytes",
                     {kMorvel}, environment);
    };
  };
  // A print's whole exchange is about 4,000 bytes from the helper.
  std::vector<std::function<Outcome()>> failing, slow;
  for (std::size_t after = 0; after <= 4400; after += 400) {
    failing.push_back(run(Proxy::Mode::kStall, after, 0ms));
    failing.push_back(run(Proxy::Mode::kCut, after, 0ms));
  }
  for (std::size_t after : {0, 300, 900, 2500, 3500}) {
    failing.push_back(run(Proxy::Mode::kPause, after, 6000ms));  // past every deadline
    slow.push_back(run(Proxy::Mode::kPause, after, 500ms));      // within them: it prints
  }
  const std::size_t before = server_->Jobs().size();
  std::vector<Outcome> runs = RunAll(failing);
  for (const Outcome& outcome : runs) ExpectSound(outcome);
  // Apart: a client stalled in the middle of a request holds cupsd up for every other.
  const std::vector<Outcome> slowRuns = RunAll(slow);
  for (const Outcome& outcome : slowRuns) ExpectSound(outcome, true);
  runs.insert(runs.end(), slowRuns.begin(), slowRuns.end());
  ExpectWholePrints(runs, *server_, before);
}

// A print server of one answer: whatever it is asked, once the request's header is in, it
// gives `answer` and closes the connection.
class OneAnswerServer {
 public:
  explicit OneAnswerServer(std::string answer) : answer_(std::move(answer)) {
    server_.Start([this] { Serve(); });
  }
  std::string Address() const { return server_.Address(); }

 private:
  void Serve() {
    const int client = server_.Accept(20ms);
    if (client < 0) return;
    std::string request;
    char bytes[4096];
    ssize_t n = 0;
    while (request.find("\r\n\r\n") == std::string::npos &&
           (n = read(client, bytes, sizeof bytes)) > 0) {
      request.append(bytes, static_cast<std::size_t>(n));
    }
    for (std::size_t sent = 0; sent < answer_.size();) {
      const ssize_t wrote = write(client, answer_.data() + sent, answer_.size() - sent);
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    close(client);
  }

  std::string answer_;
  test::LoopbackServer server_;
};

// An IPP answer (version 2.0, successful-ok) whose one attribute is a collection nested
// `depth` deep.
std::string NestedAnswer(int depth) {
  const auto number = [](std::size_t value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  };
  const auto attribute = [&](char tag, const std::string& name, const std::string& value) {
    return std::string(1, tag) + number(name.size()) + name + number(value.size()) + value;
  };
  std::string ipp = std::string("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9);
  ipp += attribute('\x47', "attributes-charset", "utf-8");
  ipp += attribute('\x48', "attributes-natural-language", "en-us");
  ipp += '\x04';  // the printer's attributes
  ipp += attribute('\x34', "x", "");
  for (int level = 0; level < depth; ++level) {
    ipp += attribute('\x4a', "", "y");  // a member, itself a collection
    ipp += attribute('\x34', "", "");
  }
  for (int level = 0; level <= depth; ++level) ipp += attribute('\x37', "", "");
  ipp += '\x03';
  return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
         std::to_string(ipp.size()) + "\r\n\r\n" + ipp;
}

// A server that asks for a password or for encryption, or answers what is not IPP, or IPP
// nested far deeper than any answer of a printer's: the helper says which, in its answer, and
// ends by itself, never by a signal.
TEST_F(FaultTest, ServersThatAskForMoreOrAnswerOddlyAreToldTruly) {
  const std::string garbage(120, 'x');
  const struct {
    const char* what;
    std::string answer;
    int error;
    std::string reason;
  } cases[] = {
      {"a password",
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"CUPS\"\r\n"
       "Content-Length: 0\r\n\r\n",
       kPermissionDenied,
       "the print service asks for a password, which morvel cannot give; a queue that takes "
       "jobs without one prints"},
      {"encryption",
       "HTTP/1.1 426 Upgrade Required\r\nUpgrade: TLS/1.2,HTTP/1.1\r\n"
       "Connection: Upgrade\r\nContent-Length: 0\r\n\r\n",
       kPermissionDenied,
       "the print service asks for an encrypted connection, and none could be made"},
      {"not IPP",
       "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 120\r\n\r\n" + garbage,
       kDeviceIoError, "the print service answered something that is not IPP"},
      {"nested 20,000 deep", NestedAnswer(20000), kDeviceIoError,
       "the print service's answer is nested too deeply, or malformed"},
      {"forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", kPermissionDenied,
       "the print service answered 403 Forbidden"},
      {"a server error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
       kDeviceIoError, "the print service answered 500 Internal Server Error"},
      {"unavailable",
       "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\nContent-Length: 0\r\n\r\n",
       kDeviceUnavailable, "the print service answered 503 Service Unavailable"},
      {"a redirect",
       "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:9/\r\n"
       "Content-Length: 0\r\n\r\n",
       kDeviceUnavailable,
       "the print service answered 301 Moved Permanently, sending morvel to http://127.0.0.1:9/, "
       "which morvel does not follow"},
      {"no answer at all", "", kDeviceUnavailable,
       "the print service closed the connection without an answer"},
      {"bytes that are no HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", kDeviceIoError,
       "the print service answered something that is not IPP"},
  };
  for (const auto& c : cases) {
    OneAnswerServer server(c.answer);
    const auto start = std::chrono::steady_clock::now();
    const test::RedirectedRun run = test::RunRedirected(
        kHelper, "", {{"CUPS_SERVER", server.Address()}, {"HOME", "/nonexistent"}});
    ASSERT_TRUE(WIFEXITED(run.status)) << c.what << ": " << strsignal(WTERMSIG(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), c.error) << c.what;
    EXPECT_EQ(run.output, std::string(1, static_cast<char>(c.error)) + c.reason) << c.what;
    // Told as soon as it is answered: not after the deadline, nor after a loop of retries.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.what;
  }
}

// A server that refuses the job with its HTTP answer, after the whole document: the print was
// not taken, and the helper says why, as the answer says; a password asked for is told as that.
// Nothing reaches the queue. (A 426 there libcups answers itself: it connects again, with
// encryption.)
TEST_F(FaultTest, AJobRefusedByItsHttpAnswerIsToldAsRefused) {
  const std::string address = server_->Address();
  const int serverPort = std::atoi(address.substr(address.find(':') + 1).c_str());
  const struct {
    std::string answer;
    int error;
    std::string reason;
  } cases[] = {
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"CUPS\"\r\n"
       "Content-Length: 0\r\n\r\n",
       kPermissionDenied,
       "the print service asks for a password, which morvel cannot give; a queue that takes "
       "jobs without one prints"},
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", kPermissionDenied,
       "the print service answered 403 Forbidden"},
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", kDeviceIoError,
       "the print service answered 500 Internal Server Error"},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", kDeviceUnavailable,
       "the print service answered 503 Service Unavailable"},
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/\r\nContent-Length: 0\r\n\r\n",
       kDeviceUnavailable,
       "the print service answered 302 Found, sending morvel to http://127.0.0.1:9/, which "
       "morvel does not follow"},
  };
  const std::size_t before = server_->Jobs().size();
  // A print's bytes, and the viewer's word that it is whole.
  const std::string print = std::string(3000, 'x') + "\xff" + "c";
  for (const auto& c : cases) {
    Proxy proxy(serverPort, Proxy::Mode::kAnswerTheJob, 0, 0ms, c.answer);
    // The server's default queue, through the proxy.
    const test::RedirectedRun run = test::RunRedirected(
        kHelper, print, {{"CUPS_SERVER", proxy.Address()}, {"HOME", "/nonexistent"}});
    ASSERT_TRUE(WIFEXITED(run.status)) << c.answer;
    EXPECT_EQ(WEXITSTATUS(run.status), c.error) << c.answer;
    EXPECT_EQ(run.output, std::string(1, '\0') + static_cast<char>(c.error) + c.reason) << c.answer;
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server_->Jobs().size(), before);
}

// A real print server that asks every client for a password: the viewer says so after the end.
TEST_F(FaultTest, APrintServerThatAsksForAPasswordIsToldSo) {
  PrintServer guarded(true);
  ASSERT_TRUE(guarded.Listening());
  Environment environment = Printing();
  environment["LPT1"] = "cups:testq";
  environment["CUPS_SERVER"] = guarded.Address();
  const Outcome run = RunKeys("a password asked for", {kMorvel}, environment);
  ExpectSound(run);
  EXPECT_NE(run.output.find("morvel: printing on \"cups:testq\": the print service asks for a "
                            "password, which morvel cannot give; a queue that takes jobs "
                            "without one prints\r\n"),
            std::string::npos)
      << run.output.substr(run.output.size() - std::min<std::size_t>(run.output.size(), 300));
}

// Each of the server's answers held 400 ms after its HTTP header and 400 ms within its message,
// as a network's lost segment holds it: every exchange has its whole deadline, so the default
// queue is found and the print is one whole job, told as nothing but printed.
TEST_F(FaultTest, AnswersThatPauseOnTheWayStillPrint) {
  const std::string address = server_->Address();
  const int serverPort = std::atoi(address.substr(address.find(':') + 1).c_str());
  const std::size_t before = server_->Jobs().size();
  std::vector<std::function<Outcome()>> cases;
  for (int i = 0; i < 2; ++i) {
    cases.push_back([&] {
      Proxy proxy(serverPort, Proxy::Mode::kPauseAnswers, 0, 400ms);
      Environment environment = Printing();
      environment["CUPS_SERVER"] = proxy.Address();
      return RunKeys("each answer held 400 ms twice", {kMorvel}, environment);
    });
  }
  const std::vector<Outcome> runs = RunAll(cases);
  for (const Outcome& run : runs) ExpectSound(run, true);
  ExpectWholePrints(runs, *server_, before);
}

// A name resolver that stalls holds the helper before it has a connection to shut: its alarm
// then answers, in the protocol's words, that the print service did not answer, and ends it at
// its own deadline, not the viewer's.
TEST_F(FaultTest, AStalledResolverHoldsTheHelperOnlyUntilItsOwnDeadline) {
  const test::RedirectedRun run = test::RunRedirected(kHelper, "",
                                                      {{"CUPS_SERVER", server_->Address()},
                                                       {"HOME", "/nonexistent"},
                                                       {"LD_PRELOAD", kStallingResolver}});
  ASSERT_TRUE(WIFEXITED(run.status)) << "still running, or ended by a signal";
  EXPECT_EQ(WEXITSTATUS(run.status), kDeviceTimeout);
  EXPECT_EQ(run.output, "\x18the print service did not answer within 3 seconds");
  EXPECT_LT(run.seconds, 4.5);
}

}  // namespace
}  // namespace morvel
