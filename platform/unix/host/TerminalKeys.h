#pragma once

#include <optional>
#include <string>

#include "platform/unix/host/Display.h"
#include "platform/unix/input/KeyDecoder.h"
#include "platform/unix/system/EventLoop.h"
#include "platform/unix/terminal/Terminal.h"
#include "runtime/Keyboard.h"

namespace morvel {

// The keys typed on the terminal that is standard input, as PC key strings; Ctrl+Break
// (SIGINT) among them.
class TerminalKeys : public KeyPort, public SignalListener {
 public:
  TerminalKeys(int in, Terminal& terminal, Display& display, EventLoop& loop);

  void Start() override {
    display_.TakeRawMode();
    suspendKey_ = terminal_.SuspendKey();
  }
  std::optional<std::string> TakeKey() override;
  // Shows what changed first; a terminal that has gone ends the program.
  void WaitForKey() override;
  void AwaitAnyKey() override;

  void OnSignal(int signal) override;

 private:
  void Read();

  int in_;
  Terminal& terminal_;
  Display& display_;
  EventLoop& loop_;
  KeyDecoder decoder_;
  std::optional<unsigned char> suspendKey_;
};

}  // namespace morvel
