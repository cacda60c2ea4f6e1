#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/TerminalHarness.h"

namespace morvel::test {

// A pseudo-terminal standing for a serial printer's line, its settings as the kernel makes a
// new one's, or raw; closed when this goes. The test's two ends are its own: the viewer opens
// the line by its name.
class PrinterLine {
 public:
  enum class Settings { kAsMade, kRaw };
  explicit PrinterLine(Settings settings = Settings::kAsMade) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    name_ = ttyname(slave_);
    if (settings == Settings::kRaw) {
      termios raw = Get();
      cfmakeraw(&raw);
      Set(raw);
    }
  }
  ~PrinterLine() { Unplug(); }
  PrinterLine(const PrinterLine&) = delete;
  PrinterLine& operator=(const PrinterLine&) = delete;

  bool Opened() const { return master_ >= 0; }
  const std::string& Name() const { return name_; }
  // The printer's end, whose settings the viewer changes.
  int Slave() const { return slave_; }
  termios Get() const {
    termios settings{};
    tcgetattr(slave_, &settings);
    return settings;
  }
  void Set(const termios& settings) { tcsetattr(slave_, TCSANOW, &settings); }
  // What the printer got: until there are `want` bytes, or `wait` has passed.
  std::string Printed(std::size_t want, std::chrono::milliseconds wait) {
    ReadFarEnd(master_, printed_, want, wait);
    return printed_;
  }
  // The line hangs up, as a printer unplugged.
  void Unplug() {
    if (master_ < 0) return;
    close(slave_);
    close(master_);
    master_ = slave_ = -1;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string name_;
  std::string printed_;
};

}  // namespace morvel::test
