/*
 * Runs the process's standard input and output as a console. Input is either keys decoded from a
 * terminal or bytes read ahead from a redirected stream; output is frames from a presenter, bytes
 * collected in output_, or both. WaitForKey and ReadByte flush before they block, so what the
 * program has shown is visible while it waits. Signals arrive as bytes on a wake pipe polled
 * beside the input. A failed write latches outputBroken_: standard output gets nothing more, and
 * the next Flush ends the program.
 */
#include "platform/Console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/Signals.h"
#include "platform/TerminalInfo.h"

namespace morvel {
namespace {

constexpr int kIn = 0;
constexpr int kOut = 1;
constexpr std::size_t kOutputBuffer = 1 << 16;
constexpr std::size_t kInputBlock = 1 << 16;

// A poll() timeout: the milliseconds left until `when`, rounded up; 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point when) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
  // With 0.4 ms left, rounding down would give 0 and make the caller spin until the deadline; this
  // gives 1. A negative value must not get through, since poll() takes it as no limit.
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// ESCDELAY, in milliseconds, as curses programs read it.
std::chrono::milliseconds EscDelay() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return KeyDecoder::kEscDelay;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // "50ms" and "-1" fall back to the default, "0" is accepted, and "20000" is cut to 10000 below.
  if (*end != '\0' || value < 0) return KeyDecoder::kEscDelay;
  return std::chrono::milliseconds(std::min(value, 10000L));
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::string_view(codeset) == "UTF-8";
}

}  // namespace

Console::Console()
    : inputIsTerminal_(isatty(kIn) == 1),
      outputIsTerminal_(isatty(kOut) == 1),
      session_(kIn, kOut) {
  // Has to precede LocaleIsUtf8: until then the process is in the C locale, and nl_langinfo would
  // not report the user's code set.
  std::setlocale(LC_CTYPE, "");
  Signals::Install();
  TerminalDescription terminal;
  if (outputIsTerminal_) terminal = DescribeTerminal(kOut, LocaleIsUtf8());
  if (inputIsTerminal_) {
    KeyDecoder::Options options;
    if (const termios* saved = session_.Saved()) options.erase = saved->c_cc[VERASE];
    options.utf8 = LocaleIsUtf8();
    options.escDelay = EscDelay();
    options.keyStrings = std::move(terminal.keys);
    // decoder_ exists exactly when input is a terminal, and input_ exactly when it is not. TakeKey
    // and WaitForKey rely on the first, ReadByte on the second.
    decoder_.emplace(std::move(options));
  } else {
    input_ = std::make_unique<char[]>(kInputBlock);
  }
  terminalStrings_ = std::move(terminal.strings);
}

Console::~Console() {
  Finish();
  ReleaseTerminalDescription();
}

void Console::Attach(TextScreen& screen) {
  // A terminal that cannot place the cursor gets plain text, as a file would.
  if (!outputIsTerminal_ || !terminalStrings_.placesCursor) {
    screen.RedirectOutput(this);
    return;
  }
  presenter_ = std::make_unique<ScreenPresenter>(screen, std::move(terminalStrings_));
  screen.SetClient(presenter_.get());
  ReadLineSettings();
  Resize();
}

void Console::Start() { TakeTerminal(); }

void Console::TakeTerminal() {
  if (inputIsTerminal_) session_.TakeRawMode();
}

void Console::ReadLineSettings() {
  termios line{};
  // The driver adds a carriage return to a newline only with both flags set; settings that cannot
  // be read count as no.
  presenter_->SetNewlineReturns(tcgetattr(kOut, &line) == 0 && (line.c_oflag & OPOST) &&
                                (line.c_oflag & ONLCR));
}

void Console::GiveTerminal() {
  if (presenter_ && !outputBroken_) WriteAll(kOut, presenter_->GiveBack());
  session_.GiveBack();
}

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  // Uses WriteAll and not Flush, which would call EndProgram on a failure while the program is
  // already finishing.
  if (!outputBroken_ && !output_.empty()) WriteAll(kOut, output_);
  output_.clear();
  // Asked before GiveTerminal, because it describes the screen about to be left.
  const bool ownScreen = presenter_ && presenter_->Presenting() && presenter_->OwnScreen();
  GiveTerminal();
  // The program's screen went with the terminal's alternate one: show the report on the user's.
  if (ownScreen && !report_.empty() && !outputBroken_) WriteAll(kOut, report_);
}

std::optional<std::string> Console::TakeKey() { return decoder_->Next(Clock::now()); }

void Console::WaitForKey() {
  Flush();
  const auto deadline = decoder_->Deadline();
  // -1 waits without limit: the decoder has no deadline to meet.
  Wait(deadline ? MillisecondsUntil(*deadline) : -1);
}

void Console::Wait(int timeoutMs) {
  pollfd fds[2] = {{kIn, POLLIN, 0}, {Signals::WakeFd(), POLLIN, 0}};
  const int ready = poll(fds, 2, timeoutMs);
  if (ready < 0) return;  // EINTR: a signal; its byte waits on the pipe
  if (fds[1].revents & POLLIN) HandleSignals();
  // A hang-up has to lead to a read as well: the read's end of input is what ends the program, and
  // ignoring it would make poll() return at once again and again.
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char bytes[4096];
    const ssize_t n = read(kIn, bytes, sizeof bytes);
    if (n > 0) {
      decoder_->Feed(std::string_view(bytes, static_cast<std::size_t>(n)), Clock::now());
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      EndProgram();  // the terminal is gone
    }
  }
}

void Console::HandleSignals() {
  for (int signal : Signals::TakePending()) {
    switch (signal) {
      case SIGINT:  // Ctrl+Break
        // The length is given because a literal of two zero bytes would convert to an empty
        // string. Without a decoder, on redirected input, the signal has no effect.
        if (decoder_) decoder_->Inject(std::string(2, '\0'));
        break;
      case SIGWINCH: Resize(); break;
      case SIGTSTP:
        // The last output goes out and the shell gets its terminal back before the process stops.
        // Once it is continued, control falls into the next case and takes the terminal again.
        Flush();
        GiveTerminal();
        Signals::StopSelf();
        [[fallthrough]];
      case SIGCONT:  // the shell may have changed the terminal while we were stopped
        TakeTerminal();
        if (presenter_) {
          presenter_->Resume();
          ReadLineSettings();
        }
        Resize();
        break;
      default: break;
    }
  }
}

void Console::Resize() {
  if (!presenter_) return;
  winsize size{};
  // Some terminals, serial lines among them, report 0 rows and columns; those get the screen's
  // standard size.
  if (ioctl(kOut, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    presenter_->Resize(size.ws_row, size.ws_col);
  } else {
    presenter_->Resize(TextScreen::kRows, TextScreen::kColumns);
  }
  // Giving back ends on the last row shown, which the size decides.
  if (session_.RestoreArmed()) session_.ArmRestore(presenter_->RestoreString());
}

std::optional<unsigned char> Console::ReadByte() {
  // Equal positions mean the block is used up, as at the start. After a read of 3 bytes, three
  // calls are served from memory and the fourth comes back here.
  while (inputAt_ == inputLength_) {
    if (inputEnded_) return std::nullopt;
    Flush();
    // Wait for input; meanwhile answer signals.
    pollfd fds[2] = {{kIn, POLLIN, 0}, {Signals::WakeFd(), POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0) continue;
    if (fds[1].revents & POLLIN) {
      HandleSignals();
      Flush();
      // Only a signal was waiting, so a read now could block and leave later signals unanswered.
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    inputAt_ = 0;
    inputLength_ = 0;
    const ssize_t n = read(kIn, input_.get(), kInputBlock);
    if (n < 0 && errno == EINTR) {
      HandleSignals();
      continue;
    }
    if (n > 0) inputLength_ = static_cast<std::size_t>(n);
    // A read error counts as the end of input too, and is remembered so that later calls do not
    // read again.
    if (n <= 0) inputEnded_ = true;
  }
  return static_cast<unsigned char>(input_[inputAt_++]);
}

void Console::Write(std::string_view bytes) {
  output_.append(bytes);
  // The limit is a trigger, not a cap: 65,000 bytes held and 600 added make 65,600, and all of
  // them are sent.
  if (output_.size() >= kOutputBuffer) Flush();
}

void Console::Flush() {
  if (outputBroken_) EndProgram();
  if (presenter_) {
    const std::string& frame = presenter_->TakeFrame();
    if (!frame.empty() && !WriteAll(kOut, frame)) EndProgram();
    // From the first frame on, a signal that ends the program gives the terminal back.
    if (presenter_->Presenting() && !session_.RestoreArmed()) {
      session_.ArmRestore(presenter_->RestoreString());
    }
  }
  if (!output_.empty()) {
    const bool written = WriteAll(kOut, output_);
    output_.clear();
    if (!written) EndProgram();
  }
}

bool Console::WriteAll(int fd, std::string_view bytes) {
  if (outputBroken_) return false;
  // A signal may end the program in the middle of a frame: the terminal's parser drops a cut
  // sequence at the Esc that begins the restore string.
  while (!bytes.empty()) {
    // May take only part: if 4096 of 5000 bytes go, the loop goes on with the other 904. An
    // interrupted write matches no branch below and is simply tried again.
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The descriptor may be non-blocking; waiting for room avoids a busy loop.
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (n < 0 && errno != EINTR) {
      outputBroken_ = true;  // EPIPE: nobody reads any more; ENOSPC, EIO: the output is lost
      if (errno != EPIPE) outputError_ = errno;
      break;
    }
  }
  return !outputBroken_;
}

void Console::WriteFatalReport(std::string_view report) {
  if (!outputBroken_ && !output_.empty()) WriteAll(kOut, output_);
  output_.clear();
  // The last frame and the cursor's place go out first, so that the report lands after the
  // program's own text.
  if (presenter_ && !outputBroken_)
    WriteAll(kOut, presenter_->TakeFrame() + presenter_->CursorPlacement());
  report_ = report;
  WriteConsole(report);
}

void Console::WriteConsole(std::string_view text) {
  if (!outputBroken_) WriteAll(kOut, text);
}

void Console::WriteError(std::string_view line) {
  [[maybe_unused]] auto written = write(2, line.data(), line.size());
}

void Console::AwaitAnyKey() {
  if (!inputIsTerminal_) return;
  // Keys typed ahead would end the wait at once, so both the driver's queue and the decoder are
  // emptied. The awaited key is never read; the second flush below drops it, so that nothing later
  // receives it.
  tcflush(kIn, TCIFLUSH);
  decoder_->Clear();
  for (;;) {
    pollfd fds[2] = {{kIn, POLLIN, 0}, {Signals::WakeFd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Drained and ignored: a byte left on the pipe would make every later poll() return
    // immediately.
    if (fds[1].revents & POLLIN) Signals::TakePending();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) break;
  }
  tcflush(kIn, TCIFLUSH);
  decoder_->Clear();
}

}  // namespace morvel
