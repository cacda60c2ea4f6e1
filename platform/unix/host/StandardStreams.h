#pragma once

#include <memory>

#include "platform/unix/host/Display.h"
#include "platform/unix/host/FatalReport.h"
#include "platform/unix/host/Host.h"
#include "platform/unix/host/JobControl.h"
#include "platform/unix/system/EventLoop.h"
#include "platform/unix/system/Output.h"
#include "platform/unix/system/Signals.h"
#include "platform/unix/terminal/Terminal.h"
#include "runtime/Keyboard.h"
#include "runtime/TextScreen.h"

namespace morvel {

// The process's standard input and output, wired for `screen`: the terminal, the screen on it
// (or its text), the keys typed on it (or the bytes of redirected input) and the run time's
// host. Whatever way the program ends, the terminal is restored, once. `restore` is what the
// signal handlers restore.
class StandardStreams {
 public:
  StandardStreams(TextScreen& screen, SignalRestore& restore);
  ~StandardStreams() { Finish(); }
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  morvel::Keyboard& Keyboard() { return keyboard_; }
  RunTimeHost& Host() { return host_; }
  // Gives the terminal back and writes out what is buffered; once.
  void Finish() { report_.Finish(); }
  // The error of a write to standard output that failed, other than EPIPE; 0 if none.
  int OutputError() const { return output_.Error(); }
  // The error of giving the user's terminal settings back, where that failed; 0 if none.
  int RestoreError() const { return terminal_.RestoreError(); }
  // The terminal's screen is drawn whole again at the next frame: something else wrote on it.
  void RedrawScreen() { display_.Redraw(); }
  // The locale's characters are UTF-8.
  bool Utf8() const { return utf8_; }

 private:
  std::unique_ptr<KeyPort> MakeKeys();

  bool utf8_;
  Terminal terminal_;
  Output output_;
  Display display_;
  JobControl jobControl_;
  FatalReport report_;
  EventLoop loop_;
  std::unique_ptr<KeyPort> keys_;  // typed on the terminal, or redirected input's bytes
  morvel::Keyboard keyboard_;
  morvel::Host host_;
};

}  // namespace morvel
