#include "platform/unix/terminal/Terminal.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unix/input/KeyDecoder.h"

namespace morvel {
namespace {

// Whether `in` and `out` are the same terminal, whose answers to what is written on `out` come
// back on `in`.
bool SameTerminal(int in, int out) {
  struct stat input {
  }, output{};
  return fstat(in, &input) == 0 && fstat(out, &output) == 0 && S_ISCHR(input.st_mode) &&
         input.st_rdev == output.st_rdev;
}

}  // namespace

Terminal::Terminal(int in, int out, bool utf8, SignalRestore& restore)
    : in_(in), out_(out), restore_(restore), line_(in, restore) {
  termios output{};
  outputIsTerminal_ = IsTerminal(out_, output);
  if (outputIsTerminal_) description_ = DescribeTerminal(utf8);
  description_.strings.utf8 = utf8;
  if (outputIsTerminal_ && description_.strings.placesCursor) {
    giveBacks_ = GiveBackStrings(description_.strings);
    // Only where the answers come back on standard input, and the protocol's flags, which the
    // terminal keeps for each screen, are pushed and popped on the program's own screen.
    keyboard_ = KeyboardProtocol(description_.strings.asksKeyboardProtocol && HasOwnScreen() &&
                                 line_.IsTerminal() && SameTerminal(in_, out_));
  }
}

std::string Terminal::TakeString(KeyboardProtocol::Clock::time_point now) {
  std::string out = morvel::TakeString(description_.strings);
  out += keyboard_.Ask(now);
  return out;
}

std::string_view Terminal::KeyboardProtocolPush() {
  const std::string_view push = keyboard_.FlagsAnswered();
  // Giving back pops the flags before it leaves the screen they were pushed on.
  if (!push.empty()) giveBacks_.AddPop(description_.strings, KeyboardProtocol::kPop);
  return push;
}

void Terminal::DropAwaitedAnswers() {
  const auto heldUntil = keyboard_.EscHeldUntil();
  if (!heldUntil || !line_.Raw()) return;
  // The half second from the question, as the hold of a lone Esc: not another after it.
  const auto deadline = *heldUntil;
  // The key decoder tells the answers from whatever else comes; the keys are dropped.
  KeyDecoder decoder({});
  for (bool answered = false; !answered;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - KeyboardProtocol::Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{in_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()) + 1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || !(ready.revents & POLLIN)) break;
    char bytes[256];
    const ssize_t n = ::read(in_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    const auto now = KeyboardProtocol::Clock::now();
    decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(n)), now);
    while (decoder.Next(now)) {
    }
    while (const auto answer = decoder.NextAnswer()) {
      answered = answered || *answer == TerminalAnswer::kDeviceAttributes;
    }
  }
  keyboard_.AttributesAnswered();
}

bool Terminal::NewlineReturns() const {
  termios line{};
  return ReadLineSettings(out_, line) == 0 && (line.c_oflag & OPOST) && (line.c_oflag & ONLCR);
}

void Terminal::ArmGiveBack(int shownRows) {
  restore_.SetBytes(GiveBack(shownRows), out_);
  armed_ = true;
}

void Terminal::RestoreSettings() {
  restore_.SetBytes({}, out_);
  armed_ = false;
  DropAwaitedAnswers();
  keyboard_.GivenBack();
  line_.Restore();
}

}  // namespace morvel
