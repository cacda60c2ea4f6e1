#pragma once

#include <optional>

#include "platform/unix/host/Display.h"
#include "platform/unix/system/EventLoop.h"
#include "platform/unix/host/Host.h"
#include "platform/unix/system/Output.h"
#include "platform/unix/host/RedirectedInput.h"
#include "platform/unix/host/TerminalKeys.h"
#include "platform/unix/terminal/Terminal.h"
#include "runtime/Keyboard.h"
#include "runtime/TextScreen.h"

namespace morvel {

// The process's standard input and output, wired for `screen`: the terminal, the screen on it
// (or its text), the keys typed on it (or the bytes of redirected input) and the run time's
// host. Whatever way the program ends, the terminal is given back, once.
class StandardStreams {
 public:
  explicit StandardStreams(TextScreen& screen);

  morvel::Keyboard& Keyboard() { return keyboard_; }
  RunTimeHost& Host() { return host_; }
  // Where the program waits, and tells when it asks for its next key.
  EventLoop& Loop() { return loop_; }
  // Gives the terminal back and writes out what is buffered; the destructor does it too.
  void Finish() { display_.Finish(); }
  // The error of a write to standard output that failed, other than EPIPE; 0 if none.
  int OutputError() const { return output_.Error(); }
  // The error of giving the user's terminal settings back, where that failed; 0 if none.
  int RestoreError() const { return terminal_.RestoreError(); }
  // The locale's characters are UTF-8.
  bool Utf8() const { return setUp_.utf8; }

 private:
  // Before the terminal is read: the locale's character type, and the signal handlers, which
  // taking the terminal arms.
  struct ProcessSetUp {
    ProcessSetUp();
    bool utf8;
  };

  ProcessSetUp setUp_;
  Terminal terminal_;
  Output output_;
  Display display_;
  EventLoop loop_;
  std::optional<TerminalKeys> keys_;
  std::optional<RedirectedInput> bytes_;
  morvel::Keyboard keyboard_;
  morvel::Host host_;
};

}  // namespace morvel
