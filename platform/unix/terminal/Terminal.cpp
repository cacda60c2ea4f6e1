#include "platform/unix/terminal/Terminal.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/unix/input/KeyDecoder.h"

namespace morvel {

std::vector<TerminalMode> TerminalModes(const TerminalStrings& strings) {
  std::vector<TerminalMode> modes = {{strings.enterScreen, strings.exitScreen},
                                     {strings.keypadOn, strings.keypadOff}};
  // xterm: Alt sends Esc first, so Alt+key is told apart; the user's own setting is kept.
  if (strings.xtermModes) modes.push_back({"\x1b[?1036s\x1b[?1036h", "\x1b[?1036r"});
  modes.push_back({strings.hideCursor, strings.showCursor});
  return modes;
}

std::string TakeString(const TerminalStrings& strings) {
  std::string out;
  for (const TerminalMode& mode : TerminalModes(strings)) out += mode.take;
  return out;
}

namespace {

// Every mode undone, in reverse order.
std::string ModesGivenBack(const TerminalStrings& strings) {
  std::string out;
  const auto modes = TerminalModes(strings);
  for (auto mode = modes.rbegin(); mode != modes.rend(); ++mode) out += mode->giveBack;
  return out;
}

// GiveBackString, with the modes given back made once for every row.
std::string GiveBackAt(const TerminalStrings& strings, int shownRows, const std::string& modes) {
  // The shell goes on below the page, on a line of its own, whether or not the terminal has
  // a screen of its own for the program.
  const std::string below = FormatCapability(strings.cursorAddress, std::max(shownRows, 1) - 1, 0);
  std::string out;
  out.reserve(strings.resetAttributes.size() + below.size() + 2 + modes.size());
  out += strings.resetAttributes;
  out += below;
  out += "\r\n";
  out += modes;
  return out;
}

}  // namespace

std::string GiveBackString(const TerminalStrings& strings, int shownRows) {
  return GiveBackAt(strings, shownRows, ModesGivenBack(strings));
}

namespace {

// tcgetattr, again where a signal cut it: 0, or the error.
int ReadSettings(int fd, termios& settings) {
  while (tcgetattr(fd, &settings) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int SetSettings(int fd, const termios& settings) {
  while (tcsetattr(fd, TCSANOW, &settings) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Whether `fd` is a terminal; throws where it is one whose settings cannot be read (EIO: a
// line that has hung up, or fails). Anything else (ENOTTY above all) is no terminal.
bool IsTerminal(int fd, termios& settings) {
  const int error = ReadSettings(fd, settings);
  if (error == EIO) {
    throw TerminalError(std::string("cannot read the terminal's settings: ") +
                        std::strerror(error));
  }
  return error == 0;
}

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
    : in_(in), out_(out), restore_(restore) {
  termios output{};
  inputIsTerminal_ = IsTerminal(in_, saved_);
  haveSaved_ = inputIsTerminal_;
  outputIsTerminal_ = IsTerminal(out_, output);
  if (outputIsTerminal_) description_ = DescribeTerminal(out_, utf8);
  description_.strings.utf8 = utf8;
  if (outputIsTerminal_ && description_.strings.placesCursor) {
    const std::string modes = ModesGivenBack(description_.strings);
    for (std::size_t rows = 1; rows <= giveBacks_.size(); ++rows) {
      giveBacks_[rows - 1] = GiveBackAt(description_.strings, static_cast<int>(rows), modes);
    }
    // Only where the answers come back on standard input, and the protocol's flags, which the
    // terminal keeps for each screen, are pushed and popped on the program's own screen.
    keyboard_ = KeyboardProtocol(description_.strings.asksKeyboardProtocol && HasOwnScreen() &&
                                 inputIsTerminal_ && SameTerminal(in_, out_));
  }
}

std::string Terminal::TakeString(KeyboardProtocol::Clock::time_point now) {
  std::string out = morvel::TakeString(description_.strings);
  out += keyboard_.Ask(now);
  return out;
}

std::string_view Terminal::KeyboardProtocolAnswered() {
  if (!keyboard_.Awaited() || keyboard_.Pushed()) return {};
  // Giving back pops the flags before it leaves the screen they were pushed on.
  if (poppingGiveBacks_[0].empty()) {
    const std::string modes =
        std::string(KeyboardProtocol::kPop) + ModesGivenBack(description_.strings);
    for (std::size_t rows = 1; rows <= poppingGiveBacks_.size(); ++rows) {
      poppingGiveBacks_[rows - 1] = GiveBackAt(description_.strings, static_cast<int>(rows), modes);
    }
  }
  return keyboard_.FlagsAnswered();
}

void Terminal::DropAwaitedAnswers() {
  if (!keyboard_.Awaited() || !rawMode_) return;
  const auto deadline = KeyboardProtocol::Clock::now() + KeyboardProtocol::kAnswerWait;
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

std::optional<unsigned char> Terminal::SuspendKey() const {
  if (!haveSaved_) return std::nullopt;
  const cc_t key = RawSettings(saved_, description_).c_cc[VSUSP];
  if (key == _POSIX_VDISABLE) return std::nullopt;
  return static_cast<unsigned char>(key);
}

const std::string& Terminal::GiveBack(int shownRows) const {
  const int rows = std::clamp(shownRows, 1, static_cast<int>(giveBacks_.size()));
  const auto& giveBacks = keyboard_.Pushed() ? poppingGiveBacks_ : giveBacks_;
  return giveBacks[static_cast<std::size_t>(rows - 1)];
}

bool Terminal::NewlineReturns() const {
  termios line{};
  return ReadSettings(out_, line) == 0 && (line.c_oflag & OPOST) && (line.c_oflag & ONLCR);
}

termios RawSettings(const termios& saved, const TerminalDescription& description) {
  termios raw = saved;
  // The suspend key keeps its meaning, as in every full-screen program: the terminal is given
  // back and the shell has it until fg. Ctrl+C and Ctrl+\ come in as the keys they are.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  // Where the terminal's own key sends the suspend byte (intext's Home is ^Z), the key is the
  // key.
  if (description.keys.contains(std::string(1, static_cast<char>(saved.c_cc[VSUSP])))) {
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Strings with an LF in them, or cursor addressing in raw bytes (%c, which may give an LF),
  // go out as they are: the line must not add a CR.
  const TerminalStrings& s = description.strings;
  const bool lineFeeds =
      s.cursorAddress.find("%c") != std::string::npos ||
      (s.enterScreen + s.exitScreen + s.keypadOn + s.keypadOff + s.hideCursor + s.showCursor +
       s.clearScreen + s.resetAttributes + s.bold + s.blink + s.reverse + s.eraseToEnd +
       s.cursorAddress + s.cursorRight + s.eraseCharacters + s.foreground + s.background)
              .find('\n') != std::string::npos;
  if (lineFeeds) raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  return raw;
}

void Terminal::TakeRawMode() {
  if (!haveSaved_ || !inputIsTerminal_) return;
  const termios raw = RawSettings(saved_, description_);
  // From here on a signal that ends the program sets the user's settings back: the line may
  // take a part of them even where it fails.
  restore_.SetTerminal(in_, &saved_);
  rawMode_ = true;
  if (const int error = SetSettings(in_, raw)) {
    throw TerminalError(std::string("cannot set the terminal up: ") + std::strerror(error));
  }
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
  if (!rawMode_) return;
  restoreError_ = SetSettings(in_, saved_);
  restore_.SetTerminal(in_, nullptr);
  rawMode_ = false;
}

}  // namespace morvel
