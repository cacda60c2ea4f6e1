#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Cp437.h"

namespace morvel::test {

// The real morvel in a pseudo-terminal, read by a real terminal emulator (libvterm).
class TerminalHarness {
 public:
  using Clock = std::chrono::steady_clock;
  // What the terminal answers to the program's questions.
  enum class Answers {
    kDeviceAttributes,  // libvterm's own answers: the device attributes, no keyboard protocol
    kKeyboardProtocol,  // those, and the progressive keyboard protocol's flags before them
    kNothing,           // no answer at all
  };

  explicit TerminalHarness(int rows = 25, int columns = 80) : rows_(rows), columns_(columns) {
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    callbacks_.settermprop = &TerminalHarness::OnProperty;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vterm_, &TerminalHarness::OnAnswer, this);
  }
  ~TerminalHarness() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vterm_);
  }
  TerminalHarness(const TerminalHarness&) = delete;
  TerminalHarness& operator=(const TerminalHarness&) = delete;

  // The line's settings as the user has them, changed so before the program starts.
  void ChangeLine(std::function<void(termios&)> change) { lineChange_ = std::move(change); }

  void Answer(Answers answers) { answers_ = answers; }
  // The keyboard protocol's flags the program has pushed and not popped.
  int KeyboardFlags() const { return keyboardFlags_; }

  // Variables of the test's own environment that the program does not get.
  void Unset(std::vector<std::string> names) { unset_ = std::move(names); }

  // What the terminal showed before the program ran.
  void Show(std::string_view bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

  void Start(const std::string& program, std::map<std::string, std::string> environment = {}) {
    Start(std::vector<std::string>{program}, std::move(environment));
  }
  void Start(const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& environment) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    // One start at a time, its pty's descriptors closed on exec: a program started from
    // another thread meanwhile must not hold this pty open.
    static std::mutex starting;
    const std::lock_guard<std::mutex> lock(starting);
    // The line's settings are read before the program can change them.
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (lineChange_) {
      termios line{};
      tcgetattr(slave, &line);
      lineChange_(line);
      tcsetattr(slave, TCSANOW, &line);
    }
    tcgetattr(slave, &before_);
    // Made before the fork: a child of a process with threads may only exec.
    std::map<std::string, std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view text = *variable;
      const std::size_t equals = text.find('=');
      if (equals != std::string_view::npos) {
        variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
      }
    }
    variables["TERM"] = "xterm-256color";
    variables["COLORTERM"] = "truecolor";
    variables.erase("NO_COLOR");  // a test that wants no colours says so
    variables["LC_ALL"] = "C.UTF-8";
    for (const std::string& name : unset_) variables.erase(name);
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(master_);
      if (login_tty(slave) != 0) _exit(126);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(slave);
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n <= 0) throw std::runtime_error("write to the pty failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads what the program writes until `done` holds or `timeout` passes.
  bool WaitFor(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (done()) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      if (!ReadOnce(static_cast<int>(left.count()))) return done();
    }
  }
  bool WaitForText(int row, const std::string& prefix) {
    return WaitFor([&] { return Row(row).rfind(prefix, 0) == 0; });
  }
  // Reads until the program has been quiet for `quiet`.
  void Settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
    while (ReadOnce(static_cast<int>(quiet.count()))) {
    }
  }

  // Waits for the program to end; returns the raw wait status.
  int Wait() {
    WaitFor([] { return false; }, std::chrono::milliseconds(0));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!Ended()) {
      ReadOnce(20);
      if (Clock::now() > deadline) throw std::runtime_error("the program did not end");
    }
    Settle(std::chrono::milliseconds(20));
    return status_;
  }
  // Reads what the program writes until it ends (true) or `timeout` passes; its end is seen
  // even where something else still holds the terminal open.
  bool WaitForEnd(std::chrono::milliseconds timeout) {
    for (const auto deadline = Clock::now() + timeout; !Ended(); ReadOnce(20)) {
      if (Clock::now() > deadline) return false;
    }
    return true;
  }
  // Whether the program has ended by now; Wait() then gives its status at once.
  bool Ended() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ <= 0;
  }
  // Waits until the program has stopped; true if it did.
  bool WaitStopped() {
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG | WUNTRACED) == 0) {
      ReadOnce(20);
      if (Clock::now() > deadline) return false;
    }
    Settle(std::chrono::milliseconds(50));
    return WIFSTOPPED(status);
  }
  pid_t Pid() const { return pid_; }
  // The program has been waited for elsewhere: its pid is no longer ours to end.
  void Forget() { pid_ = -1; }
  // As a terminal window does: the new size, then SIGWINCH to the program.
  void Resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }

  std::u32string Cells(int row) const {
    std::u32string text;
    for (int column = 1; column <= columns_; ++column) text += Cell(row, column).chars[0];
    return text;
  }
  // A row as UTF-8, trailing blanks cut.
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= columns_; ++column) {
      const uint32_t c = Cell(row, column).chars[0];
      cp437::AppendUtf8(text, c == 0 ? U' ' : static_cast<char32_t>(c));
    }
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  // "RRGGBB/RRGGBB": foreground and background of a cell; "default" where unset.
  std::string Colours(int row, int column) const {
    VTermScreenCell cell = Cell(row, column);
    return Colour(cell.fg, true) + "/" + Colour(cell.bg, false);
  }
  bool Blinking(int row, int column) const { return Cell(row, column).attrs.blink; }
  bool Bold(int row, int column) const { return Cell(row, column).attrs.bold; }
  bool Reversed(int row, int column) const { return Cell(row, column).attrs.reverse; }

  bool AltScreen() const { return altScreen_; }
  bool CursorVisible() const { return cursorVisible_; }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
    return pos;
  }
  // The pty's settings now, against those it had when the program started.
  bool TermiosAsBefore() const {
    termios now{};
    tcgetattr(master_, &now);
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
           now.c_lflag == before_.c_lflag && now.c_cc[VMIN] == before_.c_cc[VMIN];
  }
  const std::string& Output() const { return output_; }
  void ResetOutput() {
    output_.clear();
    protocolRead_ = 0;
  }

 private:
  bool ReadOnce(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return false;
    char buffer[8192];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      usleep(1000);  // EIO: the program has gone; its output has all been read
      return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    if (answers_ == Answers::kKeyboardProtocol) KeyboardProtocol();
    vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
    return true;
  }
  // The keyboard protocol as a terminal that has it keeps it: the query answered with the
  // flags in force (before libvterm answers the device attributes that follow it), a push
  // and a pop of flags. Read from all the output, as a sequence may be split across reads.
  void KeyboardProtocol() {
    const std::string_view out = output_;
    for (std::size_t at; (at = out.find("\x1b[", protocolRead_)) != std::string_view::npos;) {
      const std::size_t end = out.find_first_not_of("0123456789;?><=", at + 2);
      if (end == std::string_view::npos) break;  // the rest is still to come
      protocolRead_ = end;
      if (out[end] != 'u') continue;
      const std::string_view sequence = out.substr(at + 2, end - at - 2);
      if (sequence == "?") {
        const std::string answer = "\x1b[?" + std::to_string(keyboardFlags_) + "u";
        [[maybe_unused]] auto written = write(master_, answer.data(), answer.size());
      } else if (sequence.starts_with(">")) {
        keyboardFlags_ = std::atoi(std::string(sequence.substr(1)).c_str());
      } else if (sequence.starts_with("<")) {
        keyboardFlags_ = 0;
      }
    }
  }
  static void OnAnswer(const char* bytes, std::size_t length, void* user) {
    auto* self = static_cast<TerminalHarness*>(user);
    if (self->answers_ == Answers::kNothing || self->master_ < 0) return;
    [[maybe_unused]] auto written = write(self->master_, bytes, length);
  }
  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  std::string Colour(VTermColor colour, bool foreground) const {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return "default";
    }
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", colour.rgb.red, colour.rgb.green,
                  colour.rgb.blue);
    return text;
  }
  static int OnProperty(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<TerminalHarness*>(user);
    if (property == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean;
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean;
    return 1;
  }

  int rows_;
  int columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  termios before_{};
  std::function<void(termios&)> lineChange_;
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  std::string output_;
  Answers answers_ = Answers::kDeviceAttributes;
  std::vector<std::string> unset_;
  std::size_t protocolRead_ = 0;  // how much of the output the keyboard protocol has read
  int keyboardFlags_ = 0;
};

// Reads what the far end of a line (a pseudo-terminal's master, say a printer's) gives, onto
// `into`, until it holds `want` bytes or `wait` has passed.
inline void ReadFarEnd(int fd, std::string& into, std::size_t want,
                       std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (into.size() < want && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
  }
}

// The viewer started below earlier output, as a shell leaves the terminal; true once its
// page 1 is complete, with the legend on `legendRow`.
inline bool StartViewer(TerminalHarness& t, const std::string& program,
                        std::map<std::string, std::string> environment = {}, int legendRow = 25) {
  t.Show("earlier output\r\n$ ");
  t.Start(program, std::move(environment));
  if (!t.WaitForText(legendRow, "PAGE  1")) return false;
  t.Settle();
  return true;
}

}  // namespace morvel::test
