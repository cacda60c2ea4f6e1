#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/common/PrintFailures.h"
#include "platform/unix/printer/PrintHelperProtocol.h"
#include "platform/unix/printer/PrintServicePort.h"
#include "runtime/ErrorNumbers.h"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The print-service port against a fake helper, which logs what it is given.
class PrintServicePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::string(testing::TempDir()) + "fake-helper-" + std::to_string(getpid()) + ".log";
    std::remove(log_.c_str());
    std::remove((log_ + ".died").c_str());
    setenv("FAKE_HELPER_LOG", log_.c_str(), 1);
    std::signal(SIGPIPE, SIG_IGN);  // as the viewer has it: a helper that has gone is EPIPE
  }
  void TearDown() override {
    std::remove(log_.c_str());
    std::remove((log_ + ".died").c_str());
  }
  static PrintServicePort Port(const std::string& mode, std::chrono::milliseconds deadline = 2s,
                               PrintFailures* failures = nullptr) {
    return PrintServicePort(mode, deadline, FAKE_HELPER_BINARY, "morvel", failures);
  }
  static int Print(PrintServicePort& port, const std::string& bytes) {
    for (char c : bytes) {
      if (const int error = port.WriteByte(static_cast<std::uint8_t>(c))) return error;
    }
    return 0;
  }
  // The log once it has `lines` lines, or as it is after two seconds.
  std::string Log(int lines) const {
    std::string text;
    for (auto end = Clock::now() + 2s; Clock::now() < end; std::this_thread::sleep_for(10ms)) {
      std::ifstream in(log_);
      text.assign(std::istreambuf_iterator<char>(in), {});
      if (std::count(text.begin(), text.end(), '\n') >= lines) break;
    }
    return text;
  }
  std::string log_;
};

// The port's cases that wait out its real deadlines, a second or so each: they run with the
// real program's tests, not in the quick loop.
class PrintServicePortDeadlineTest : public PrintServicePortTest {};

// The words between the viewer and its print helper, both ways, as the protocol has them:
// what the viewer sends for printer bytes and words, what the helper reads back from it.
TEST(PrintHelperProtocolTest, BytesWordsAndErrorsBothWays) {
  using print_helper::InputDecoder;
  using Item = InputDecoder::Item;
  const struct {
    const char* what;
    std::string sent;
    std::vector<std::pair<Item::Kind, unsigned char>> read;
  } cases[] = {
      {"a byte", "A", {{Item::kByte, 'A'}}},
      {"0xFF, doubled", "\xff\xff", {{Item::kByte, 0xFF}}},
      {"a whole print",
       "\xff"
       "c",
       {{Item::kWord, 'c'}}},
      {"a print cut short",
       "\xff"
       "x",
       {{Item::kWord, 'x'}}},
      {"bytes then a word",
       "a\xff\xff"
       "b\xff"
       "c",
       {{Item::kByte, 'a'}, {Item::kByte, 0xFF}, {Item::kByte, 'b'}, {Item::kWord, 'c'}}},
      {"the byte 0", std::string(1, '\0'), {{Item::kByte, 0}}},
  };
  for (const auto& c : cases) {
    InputDecoder decoder;
    std::vector<std::pair<Item::Kind, unsigned char>> read;
    for (const char byte : c.sent) {
      const Item item = decoder.Feed(static_cast<unsigned char>(byte));
      if (item.kind != Item::kNothing) read.emplace_back(item.kind, item.value);
    }
    EXPECT_EQ(read, c.read) << c.what;
  }
  // The viewer's side makes those bytes.
  unsigned char out[2];
  EXPECT_EQ(print_helper::EncodeByte('A', out), 1u);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(print_helper::EncodeByte(0xFF, out), 2u);
  EXPECT_EQ(std::string(out, out + 2), "\xff\xff");
  print_helper::EncodeWord(print_helper::kPrintComplete, out);
  EXPECT_EQ(std::string(out, out + 2),
            "\xff"
            "c");
  // An error answer: its number, then its reason, at most 255 bytes of it.
  char answer[256];
  std::size_t length = print_helper::EncodeError(57, "the queue is gone", answer);
  EXPECT_EQ(std::string(answer, length), "\x39the queue is gone");
  length = print_helper::EncodeError(7, std::string(300, 'r'), answer);
  EXPECT_EQ(std::string(answer, length), "\x07" + std::string(255, 'r'));
}

// A helper that does not answer in time is killed with whatever it started: nothing of it
// outlives the port.
TEST_F(PrintServicePortDeadlineTest, AHelperKilledForItsSilenceTakesWhatItStartedWithIt) {
  pid_t started = 0;
  {
    PrintServicePort port = Port("starts", 300ms);
    ASSERT_EQ(port.Open(), 0);
    std::istringstream log(Log(2));
    std::string word;
    log >> word >> started;
    ASSERT_EQ(word, "started");
    ASSERT_GT(started, 0);
    EXPECT_EQ(Print(port, "some lines\r\n"), 0);
    port.EndPrint(0);  // no answer within 300 ms: the helper is killed
  }
  // Gone, or a zombie that is no one's to reap here.
  const auto gone = [&] {
    std::ifstream stat("/proc/" + std::to_string(started) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z";
  };
  for (auto end = Clock::now() + 2s; !gone() && Clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone()) << "process " << started << " outlived its helper";
  if (!gone()) kill(started, SIGKILL);
}

TEST_F(PrintServicePortTest, AWholePrintIsHandedOverAndOneCutShortIsDropped) {
  {
    PrintServicePort port = Port("ok");
    ASSERT_EQ(port.Open(), 0);
    ASSERT_EQ(Print(port,
                    "a\xff"
                    "c"),
              0);  // the helper's escape byte is a byte like any
    port.EndPrint(0);
    ASSERT_EQ(Print(port, "de"), 0);
    port.EndPrint(kOutOfPaper);
    ASSERT_EQ(Print(port, "fgh"), 0);
    port.Close();  // a print not ended is cut short by the end
  }
  EXPECT_EQ(Log(4), "ready\ncomplete 3\ncut 2\ndropped 3\n");
  std::remove(log_.c_str());
  // A viewer that ends in the middle of a print, as by a signal: no destructor, no word.
  const pid_t child = fork();
  if (child == 0) {
    PrintServicePort port = Port("ok");
    if (port.Open() != 0 || Print(port, "abcd") != 0) _exit(1);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Log(2), "ready\ndropped 4\n");
}

volatile sig_atomic_t alarms = 0;

TEST_F(PrintServicePortDeadlineTest, ASignalNeitherShortensNorSkipsTheDeadline) {
  struct sigaction action {};
  action.sa_handler = [](int) { alarms = alarms + 1; };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // a wait it cuts returns EINTR
  struct sigaction before {};
  sigaction(SIGALRM, &action, &before);
  itimerval timer{};
  timer.it_value.tv_usec = 100000;
  timer.it_interval.tv_usec = 100000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  PrintServicePort port = Port("never", 600ms);
  const auto start = Clock::now();
  EXPECT_EQ(port.Open(), kDeviceTimeout);
  const auto waited = Clock::now() - start;
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_GE(alarms, 3);
  EXPECT_GE(waited, 590ms);
  EXPECT_LT(waited, 2s);
}

TEST_F(PrintServicePortDeadlineTest, ALateHelperIsWaitedForAndARefusingOneGivesItsError) {
  // The viewer's own deadline, not a shorter one of the test's: with 2 s this failed once on a
  // busy 2-core machine (the package's build running its tests beside a hundred viewers).
  const struct {
    const char* mode;
    std::chrono::milliseconds deadline;
    int opened;
  } cases[] = {
      {"late", PrintServicePort::kDeadline, 0},
      {"late", 100ms, kDeviceTimeout},
      {"refuses", PrintServicePort::kDeadline, kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    PrintServicePort port = Port(c.mode, c.deadline);
    EXPECT_EQ(port.Open(), c.opened) << c.mode << " within " << c.deadline.count() << " ms";
  }
}

// A helper that dies in the middle of a print fails that print; the next print starts a new
// helper and gets through, as the channel stays open across the failure.
TEST_F(PrintServicePortTest, AfterAHelperDiesTheNextPrintStartsANewOne) {
  PrintServicePort port = Port("dies-once");
  ASSERT_EQ(port.Open(), 0);
  int error = 0;
  for (int i = 0; i < 100 && error == 0; ++i) {
    error = Print(port, "x");
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(error, kDeviceIoError);  // the exit status it died with
  port.EndPrint(error);
  EXPECT_EQ(Print(port, "second"), 0);
  port.EndPrint(0);
  EXPECT_EQ(Log(4), "ready\ndied\nready\ncomplete 6\n");
}

std::string Reported(const PrintFailures& failures, bool utf8 = true) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  failures.Report(stream, utf8);
  std::fclose(stream);
  std::string lines(text, size);
  std::free(text);
  return lines;
}

// A printer's name too long for a line keeps its start and its end, and the reason whole.
TEST(PrintFailuresTest, ALongPrinterNameLosesItsMiddleNeverTheReason) {
  const std::string name = "/dev/" + std::string(600, 'a') + std::string(600, 'z') + "/lp0";
  PrintFailures failures;
  const PrintFailures::Printer printer = failures.Add(name);
  failures.Failed(printer, "File name too long");
  failures.PrintEnded(printer, kDeviceUnavailable);
  const std::string line = Reported(failures);
  EXPECT_EQ(line.size(), 1024u);
  EXPECT_TRUE(line.starts_with("morvel: printing on \"/dev/aaa")) << line;
  EXPECT_TRUE(line.ends_with("zzz/lp0\": File name too long\n")) << line;
  EXPECT_NE(line.find("a...z"), std::string::npos) << line;
  // A name that fits is whole.
  PrintFailures shorter;
  const PrintFailures::Printer device = shorter.Add("/dev/usb/lp0");
  shorter.Failed(device, "no such device");
  shorter.PrintEnded(device, kDeviceUnavailable);
  EXPECT_EQ(Reported(shorter), "morvel: printing on \"/dev/usb/lp0\": no such device\n");
}

// A deadline in a reason, in the words the documents give it.
TEST(PrintFailuresTest, DeadlinesAreToldAsTheDocumentsGiveThem) {
  const struct {
    std::chrono::milliseconds time;
    const char* told;
  } cases[] = {{120000ms, "2 minutes"}, {60000ms, "1 minute"}, {90000ms, "90 seconds"},
               {30000ms, "30 seconds"}, {1000ms, "1 second"},  {1500ms, "1500 ms"}};
  for (const auto& c : cases) EXPECT_EQ(Duration(c.time), c.told) << c.time.count();
}

// Where the printer was chosen for the user, each failed print is told on the printer it was
// chosen for, and what to do comes once, after them, as it was advised at the last failure;
// with no print failed, nothing is said.
TEST(PrintFailuresTest, TheAdviceComesOnceAfterTheFailedPrints) {
  PrintFailures failures;
  const PrintFailures::Printer service = failures.Add("cups:");
  const PrintFailures::Printer device = failures.Add("/dev/lp0");
  failures.Advise("choose another");
  failures.PrintEnded(service, 0);
  EXPECT_EQ(Reported(failures), "");
  failures.Failed(service, "the queue \"q\" does not take jobs");
  failures.PrintEnded(service, kDeviceUnavailable);
  failures.PrintEnded(device, kOutOfPaper);
  failures.Advise("a later print's advice");
  EXPECT_EQ(Reported(failures),
            "morvel: printing on \"cups:\": the queue \"q\" does not take jobs\n"
            "morvel: printing on \"/dev/lp0\": the print was cut short: out of paper\n"
            "morvel: choose another\n");
}

// Each print that fails is told once, with the helper's reason or the port's; a print counts
// as delivered only once the helper says it has handed it over. A helper that stops answering,
// or closes its answers and goes on, holds the viewer no longer than the deadline.
TEST_F(PrintServicePortDeadlineTest, EachFailedPrintIsToldOnceWithItsReason) {
  const struct {
    const char* mode;
    std::chrono::milliseconds deadline;
    int prints;
    std::string told;
  } cases[] = {
      {"ok", 2s, 3, ""},
      {"refuses", 2s, 2,
       "the print service has no queue refuses\n"
       "the print service has no queue refuses\n"},
      {"late", 100ms, 1, "the print service did not open the queue within 100 ms\n"},
      {"unsure", 2s, 1, "the print helper ended before it handed the print over\n"},
      {"stalls", 500ms, 1, "the print service did not take the print within 500 ms\n"},
      {"fails", 2s, 2,
       "the print service broke off the job\n"
       "the print service broke off the job\n"},
      {"mute", 2s, 1, "the print helper ended before it handed the print over\n"},
  };
  for (const auto& c : cases) {
    PrintFailures failures;
    const auto start = Clock::now();
    {
      PrintServicePort port = Port(c.mode, c.deadline, &failures);
      bool open = false;  // as the printer has it: opened until an open succeeds
      for (int print = 0; print < c.prints; ++print) {
        int error = open ? 0 : port.Open();
        open = error == 0;
        if (open) error = Print(port, "some lines\r\n");
        port.EndPrint(error);
      }
    }
    EXPECT_LT(Clock::now() - start, c.prints * (c.deadline + 1500ms)) << c.mode;
    std::string expected;
    for (std::size_t at = 0; at < c.told.size();) {
      const std::size_t end = c.told.find('\n', at) + 1;
      expected += "morvel: printing on \"cups:" + std::string(c.mode) +
                  "\": " + c.told.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(Reported(failures), expected) << c.mode;
  }
}

// The viewer's handlers and blocked signals are not the helper's, nor is its terminal.
TEST_F(PrintServicePortTest, TheHelperStartsCleanOfTheViewer) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  sigaction(SIGHUP, &ignore, &before);  // as the viewer has handlers of its own
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  {
    PrintServicePort port = Port("inspect");
    EXPECT_EQ(port.Open(), 0);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGHUP, &before, nullptr);
  EXPECT_EQ(Log(4), "stderr /dev/null\nown group yes\nhandlers changed 0, blocked 0\nready\n");
}

// Each print that ended cut short is told once: with the printer's reason, or else with the
// error that cut it; the user's terminal gets only characters it can show.
TEST(PrintFailuresTest, EachCutPrintIsToldOnceInCharactersTheTerminalShows) {
  PrintFailures failures;
  const PrintFailures::Printer printer = failures.Add("cups:\x1b]0;q\a");
  failures.Advise("\x1b[2J\xc3\xa9");
  failures.Failed(printer, "the printer is off-line");
  failures.PrintEnded(printer, kDeviceTimeout);
  failures.PrintEnded(printer, 0);
  failures.PrintEnded(printer, kOutOfPaper);
  failures.Failed(printer, "caf\xc3\xa9 \xc2\x85\x80\xff\x1b[31m");
  failures.PrintEnded(printer, kDeviceIoError);
  const std::string told =
      "morvel: printing on \"cups: ]0;q \": the printer is off-line\n"
      "morvel: printing on \"cups: ]0;q \": the print was cut short: out of paper\n";
  EXPECT_EQ(Reported(failures, true),
            told + "morvel: printing on \"cups: ]0;q \": caf\xc3\xa9 ???? [31m\n" +
                "morvel:  [2J\xc3\xa9\n");
  EXPECT_EQ(Reported(failures, false),
            told + "morvel: printing on \"cups: ]0;q \": caf?? ???? [31m\nmorvel:  [2J??\n");
}

}  // namespace
}  // namespace morvel
