// A print helper that speaks the helper's protocol and prints nothing: it writes what it was
// given and what it did with it to the file $FAKE_HELPER_LOG, a line each. Its queue argument
// says how it behaves:
//   ok        answers ready; "complete N" for each whole print (and answers ready for it), "cut
//             N" for one the viewer cut short, "dropped N" for bytes its input ended after
//   late      as ok, after 300 ms
//   never     answers nothing
//   refuses   answers 68 (device unavailable) with its reason, and ends with it
//   unsure    as ok, but hands no print over: ends at its first complete print, saying nothing
//   stalls    as ok, but never answers a complete print
//   starts    as stalls, after it has started a process of its own that waits for good, and
//             logged its pid ("started N"), as a helper run under strace has its tracee
//   fails     as ok, but answers a complete print with 57 (device I/O error), and ends
//   mute      as ok, but closes its answers after ready and goes on reading
//   dies-once the first time ($FAKE_HELPER_LOG.died absent): ends after its first byte
//   inspect   as ok, after it has logged how it was started: where its standard error goes,
//             whether it has a process group of its own, its handlers and blocked signals
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/unix/printer/PrintHelperProtocol.h"

namespace {

void Log(const std::string& line) {
  const char* log = std::getenv("FAKE_HELPER_LOG");
  if (log != nullptr) std::ofstream(log, std::ios::app) << line << "\n";
}

void Answer(unsigned char byte) { [[maybe_unused]] auto n = write(1, &byte, 1); }

}  // namespace

int main(int argc, char** argv) {
  using namespace morvel;
  const std::string_view mode = argc > 1 ? argv[1] : "ok";
  if (mode == "never") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (mode == "refuses") {
    constexpr char kRefusal[] = "\x44the print service has no queue refuses";
    [[maybe_unused]] auto n = write(1, kRefusal, sizeof kRefusal - 1);
    return 68;
  }
  const std::string died = std::string(std::getenv("FAKE_HELPER_LOG")) + ".died";
  const bool dies = mode == "dies-once" && access(died.c_str(), F_OK) != 0;
  if (mode == "late") std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (mode == "inspect") {
    char target[256] = {};
    [[maybe_unused]] const auto length = readlink("/proc/self/fd/2", target, sizeof target - 1);
    Log(std::string("stderr ") + target);
    Log(std::string("own group ") + (getpgrp() == getpid() ? "yes" : "no"));
    int changed = 0;
    // Those a viewer sets; not those a sanitizer's runtime takes for itself.
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGWINCH, SIGTSTP}) {
      struct sigaction action {};
      if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_DFL) ++changed;
    }
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, nullptr, &blocked);
    int masked = 0;
    for (int signal = 1; signal < NSIG; ++signal) masked += sigismember(&blocked, signal) == 1;
    Log("handlers changed " + std::to_string(changed) + ", blocked " + std::to_string(masked));
  }
  if (mode == "starts") {
    const pid_t started = fork();
    if (started == 0) {
      for (;;) pause();
    }
    Log("started " + std::to_string(started));
  }
  Answer(print_helper::kReady);
  Log("ready");
  if (mode == "mute") close(1);
  std::size_t bytes = 0;
  print_helper::InputDecoder decoder;
  unsigned char read;
  while (::read(0, &read, 1) == 1) {
    const auto [kind, byte] = decoder.Feed(read);
    if (kind == print_helper::InputDecoder::Item::kNothing) continue;
    const bool word = kind == print_helper::InputDecoder::Item::kWord;
    if (word && byte == print_helper::kPrintComplete) {
      if (mode == "unsure") return 0;
      Log("complete " + std::to_string(bytes));
      if (mode == "stalls" || mode == "starts")
        std::this_thread::sleep_for(std::chrono::seconds(60));
      if (mode == "fails") {
        char failure[1 + print_helper::kLongestReason];
        const std::size_t length =
            print_helper::EncodeError(57, "the print service broke off the job", failure);
        [[maybe_unused]] auto n = write(1, failure, length);
        return 57;
      }
      Answer(print_helper::kReady);
      bytes = 0;
    } else if (word && byte == print_helper::kPrintCut) {
      Log("cut " + std::to_string(bytes));
      bytes = 0;
    } else {
      ++bytes;
    }
    if (dies) {
      std::ofstream(died) << "\n";
      Log("died");
      return 57;
    }
  }
  if (bytes > 0) Log("dropped " + std::to_string(bytes));
  return 0;
}
