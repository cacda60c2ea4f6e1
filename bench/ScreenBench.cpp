// Measures the real morvel in a pseudo-terminal, side by side with `less` showing the same
// 71 lines and with a program that only writes one precomputed screen.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "tests/support/TerminalHarness.h"
#include "viewer/DocumentText.h"

namespace {

using morvel::test::TerminalHarness;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string ProcField(pid_t pid, const std::string& file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}
long Number(const std::string& text) {
  const auto digits = text.find_first_of("0123456789");
  return digits == std::string::npos ? 0 : std::stol(text.substr(digits));
}
long WriteCalls(pid_t pid) { return Number(ProcField(pid, "io", "syscw:")); }
long PeakKb(pid_t pid) { return Number(ProcField(pid, "status", "VmHWM:")); }
// Time on a CPU, to the nanosecond, from the scheduler's own count.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  in >> nanoseconds;
  return nanoseconds / 1e9;
}

int ChangedCells(const std::u32string rowsBefore[25], const TerminalHarness& after) {
  int changed = 0;
  for (int row = 1; row <= 25; ++row) {
    const std::u32string now = after.Cells(row);
    for (std::size_t column = 0; column < now.size(); ++column) {
      if (now[column] != rowsBefore[row - 1][column]) ++changed;
    }
  }
  return changed;
}

struct Figures {
  double firstFrameMs = 0;
  double bytesPerChange = 0;
  double writesPerChange = 0;
  double bytesPerChangedCell = 0;
  double cpuMsPerKey = 0;
  double idleCpuPercent = 0;
  long peakKb = 0;
};

using Ready = std::function<bool(const TerminalHarness&)>;

// Time from the start of the program until `ready` sees its first screen complete.
double FirstFrameMs(const std::vector<std::string>& argv, const Ready& ready) {
  TerminalHarness t;
  const auto start = Clock::now();
  t.Start(argv, {});
  t.WaitFor([&] { return ready(t); }, 10s);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `key` pages on and `back` pages back; `quit` ends the program.
Figures Measure(const std::vector<std::string>& argv, const Ready& ready, const std::string& key,
                const std::string& back, const std::string& quit) {
  Figures f;
  TerminalHarness t;
  t.Start(argv, {});
  t.WaitFor([&] { return ready(t); }, 10s);
  t.Settle(300ms);
  // One page change, counted.
  std::u32string rows[25];
  for (int row = 1; row <= 25; ++row) rows[row - 1] = t.Cells(row);
  const long writesBefore = WriteCalls(t.Pid());
  t.ResetOutput();
  t.Send(key);
  t.Settle(200ms);
  f.writesPerChange = static_cast<double>(WriteCalls(t.Pid()) - writesBefore);
  f.bytesPerChange = static_cast<double>(t.Output().size());
  const int changed = ChangedCells(rows, t);
  f.bytesPerChangedCell = changed ? f.bytesPerChange / changed : 0;
  // CPU per key over many page changes.
  constexpr int kKeys = 1000;
  const double cpuBefore = CpuSeconds(t.Pid());
  for (int i = 0; i < kKeys; ++i) {
    t.Send(i % 2 ? key : back);
    t.Settle(2ms);
  }
  t.Settle(300ms);
  f.cpuMsPerKey = (CpuSeconds(t.Pid()) - cpuBefore) * 1000.0 / kKeys;
  // Idle: blocked in the kernel, or not.
  const double idleBefore = CpuSeconds(t.Pid());
  std::this_thread::sleep_for(2s);
  f.idleCpuPercent = (CpuSeconds(t.Pid()) - idleBefore) / 2.0 * 100.0;
  f.peakKb = PeakKb(t.Pid());
  if (!quit.empty()) {  // else the harness ends it
    t.Send(quit);
    t.Wait();
  }
  return f;
}

// The bytes of one page change on a terminal `columns` wide, where the page's rows do not end
// at the terminal's right edge.
double PageChangeBytes(const std::vector<std::string>& argv, const Ready& ready, int columns) {
  TerminalHarness t(25, columns);
  t.Start(argv, {});
  t.WaitFor([&] { return ready(t); }, 10s);
  t.Settle(300ms);
  t.ResetOutput();
  t.Send(" ");
  t.Settle(200ms);
  const double bytes = static_cast<double>(t.Output().size());
  t.Send("\x1b");
  t.Wait();
  return bytes;
}

// Instructions, counted by callgrind, which gives the same count on every run: from exec until
// the first frame is complete, and per page change over `keys` of them, each drawn before the
// next is sent.
struct Instructions {
  long firstFrame = 0;
  long perChange = 0;
};

long CallgrindTotal(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

long DumpCount(pid_t pid, const std::string& file) {
  const std::string command =
      "callgrind_control --dump " + std::to_string(pid) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  const auto deadline = Clock::now() + 10s;
  while (CallgrindTotal(file) < 0 && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  return CallgrindTotal(file);
}

Instructions Count(const std::vector<std::string>& argv, const Ready& ready, const std::string& key,
                   const std::string& back, const std::string& quit, int keys,
                   const std::map<std::string, std::string>& environment = {}) {
  const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/morvel-bench.callgrind." + std::to_string(getpid());
  std::vector<std::string> command = {"/usr/bin/valgrind", "--tool=callgrind", "-q",
                                      "--compress-strings=no", "--callgrind-out-file=" + out};
  command.insert(command.end(), argv.begin(), argv.end());
  Instructions counts;
  TerminalHarness t;
  t.Start(command, environment);
  t.WaitFor([&] { return ready(t); }, 60s);
  t.Settle(500ms);
  counts.firstFrame = DumpCount(t.Pid(), out + ".1");
  if (keys > 0) {
    for (int i = 0; i < keys; ++i) {
      t.Send(i % 2 ? back : key);
      t.Settle(40ms);
    }
    t.Settle(500ms);
    counts.perChange = DumpCount(t.Pid(), out + ".2") / keys;
  }
  if (!quit.empty()) {
    t.Send(quit);
    t.Wait();
  }
  if (const char* keep = std::getenv("MORVEL_BENCH_KEEP"); keep && keys > 0) {  // to annotate
    std::rename((out + ".2").c_str(), keep);
  }
  for (const char* suffix : {"", ".1", ".2"}) std::remove((out + suffix).c_str());
  return counts;
}

// Time from a key's bytes to `done`, the best of `rounds`: the terminal answers as `answers`.
double KeyMs(const std::vector<std::string>& argv, TerminalHarness::Answers answers,
             const std::string& key, const std::function<bool(TerminalHarness&)>& done,
             int rounds = 20) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    TerminalHarness t;
    t.Answer(answers);
    t.Start(argv, {});
    t.WaitFor([&] { return t.Row(25).find("HOME = Page 1") != std::string::npos; }, 10s);
    t.Settle(600ms);  // the answers in, and any wait for them over
    const auto sent = Clock::now();
    t.Send(key);
    if (done) {
      t.WaitFor([&] { return done(t); }, 10s);
    } else {
      // to the end: waited for in the kernel; what gives the terminal back fits the line's buffer
      int status = 0;
      waitpid(t.Pid(), &status, 0);
      t.Forget();
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    if (done && !t.Ended()) {
      t.Send("\x1b[27u\x1b");
      t.Wait();
    }
  }
  return best;
}

void PrintKeyTimes(const std::vector<std::string>& argv) {
  using Answers = TerminalHarness::Answers;
  const auto page2 = [](TerminalHarness& t) { return t.Row(25).starts_with("PAGE  2"); };
  for (const auto& [answers, name, esc] :
       {std::tuple{Answers::kKeyboardProtocol, "a terminal with the keyboard protocol", "\x1b[27u"},
        std::tuple{Answers::kDeviceAttributes, "a terminal without it", "\x1b"}}) {
    const double pgDn = KeyMs(argv, answers, "\x1b[6~", page2);
    const double quit = KeyMs(argv, answers, esc, nullptr);
    std::printf("%s: PgDn to its frame %.2f ms, Esc to the end %.2f ms (%.1fx)\n", name, pgDn, quit,
                quit / pgDn);
  }
}

void Print(const char* name, const Figures& f) {
  std::printf(
      "%-14s first frame %7.2f ms | page change %6.0f bytes, %4.0f write() | %5.3f bytes per "
      "changed cell | CPU %6.3f ms/key | idle CPU %4.1f%% | peak RSS %5ld kB\n",
      name, f.firstFrameMs, f.bytesPerChange, f.writesPerChange, f.bytesPerChangedCell,
      f.cpuMsPerKey, f.idleCpuPercent, f.peakKb);
}

}  // namespace

int main(int argc, char** argv) {
  // `screen_bench [VIEWER]`: every figure, of this build's viewer or another;
  // `screen_bench --keys [VIEWER]`: the key times alone.
  const bool keysAlone = argc > 1 && std::string_view(argv[1]) == "--keys";
  const int viewerArgument = keysAlone ? 2 : 1;
  const std::string morvel = argc > viewerArgument ? argv[viewerArgument] : MORVEL_BINARY;
  if (keysAlone) {
    PrintKeyTimes({morvel});
    return 0;
  }

  // The sheet as a text file for less; morvel's first frame for the one-write program.
  const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string textFile = dir + "/morvel-bench.txt";
  {
    std::ofstream out(textFile);
    for (auto record : morvel::DocumentText::Records()) {
      out << (record.empty() ? "" : record.substr(1)) << "\n";
    }
  }
  auto legendDrawn = [](const TerminalHarness& t) {
    return t.Row(25).find("HOME = Page 1") != std::string::npos;
  };
  std::string firstFrame;
  {
    TerminalHarness t;
    t.Start(morvel);
    t.WaitFor([&] { return legendDrawn(t); }, 10s);
    t.Settle(200ms);
    firstFrame = t.Output();
    // The screen alone: the question to the terminal is morvel's, and its answer would be a
    // key to the one-write program, which draws again for every key.
    if (const auto query = firstFrame.find("\x1b[?u\x1b[c"); query != std::string::npos) {
      firstFrame.erase(query, 8);
    }
    t.Send("\x1b");
    t.Wait();
  }
  const std::string frameFile = dir + "/morvel-bench.frame";
  std::ofstream(frameFile, std::ios::binary) << firstFrame;

  // First frames in interleaved rounds, the best of each: the machine's noise is not ours.
  const std::vector<std::string> viewerArgv = {morvel}, lessArgv = {"/usr/bin/less", textFile};
  const std::vector<std::string> oneWriteArgv = {ONE_WRITE_BINARY, frameFile};
  auto lessReady = [](const TerminalHarness& t) { return !t.Row(25).empty(); };
  double oneWrite = 1e9, viewerFirst = 1e9, lessFirst = 1e9;
  for (int round = 0; round < 30; ++round) {
    oneWrite = std::min(oneWrite, FirstFrameMs(oneWriteArgv, legendDrawn));
    viewerFirst = std::min(viewerFirst, FirstFrameMs(viewerArgv, legendDrawn));
    lessFirst = std::min(lessFirst, FirstFrameMs(lessArgv, lessReady));
  }
  Figures viewer = Measure(viewerArgv, legendDrawn, " ", "\x1b[5~", "\x1b");
  Figures pager = Measure(lessArgv, lessReady, " ", "b", "q");
  viewer.firstFrameMs = viewerFirst;
  pager.firstFrameMs = lessFirst;
  Print("morvel", viewer);
  Print("less", pager);
  std::printf("%-14s page change on a terminal 132 columns wide: %.0f bytes\n", "morvel",
              PageChangeBytes(viewerArgv, legendDrawn, 132));
  PrintKeyTimes(viewerArgv);
  std::printf("%-14s first frame %7.2f ms (one precomputed screen, one write())\n", "one write()",
              oneWrite);
  std::printf("morvel / one write(): %.2fx; morvel / less: %.2fx\n", viewer.firstFrameMs / oneWrite,
              viewer.firstFrameMs / pager.firstFrameMs);

  // The one-write program's figures beside morvel's: the distance to the floor.
  const Figures floor = Measure(oneWriteArgv, legendDrawn, " ", " ", "");
  std::printf("%-14s CPU %6.3f ms/key (a full repaint a key) | peak RSS %5ld kB\n", "one write()",
              floor.cpuMsPerKey, floor.peakKb);
  const Instructions least = Count(oneWriteArgv, legendDrawn, "", "", "", 0);
  // Both colour paths: 24-bit colour (COLORTERM=truecolor) and the terminal's 256 from terminfo.
  for (const char* colorterm : {"truecolor", ""}) {
    const Instructions mine = Count(viewerArgv, legendDrawn, "\x1b[6~", "\x1b[5~", "\x1b", 200,
                                    {{"COLORTERM", colorterm}});
    const char* path = *colorterm != '\0' ? "COLORTERM=truecolor" : "without COLORTERM";
    std::printf(
        "instructions (callgrind, %s): exec to first frame: morvel %ld, one write() %ld "
        "(%.2fx)\n",
        path, mine.firstFrame, least.firstFrame,
        static_cast<double>(mine.firstFrame) / static_cast<double>(least.firstFrame));
    std::printf("instructions (callgrind, %s): per page change (PgDn/PgUp, 200 keys): morvel %ld\n",
                path, mine.perChange);
  }
  return 0;
}
