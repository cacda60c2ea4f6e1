#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/unix/host/Display.h"
#include "platform/unix/system/EventLoop.h"
#include "runtime/Keyboard.h"

namespace morvel {

// Standard input that is no terminal: its bytes, one a key.
class RedirectedInput : public KeyPort {
 public:
  RedirectedInput(int in, Display& display, EventLoop& loop);

  void Start() override {}
  // The next byte, waited for (what changed is shown first); at the end of input the program
  // ends.
  std::optional<std::string> TakeKey() override;
  void WaitForKey() override {}  // TakeKey waits
  // The next byte, where there is one: nothing is typed ahead of a file.
  void AwaitAnyKey() override { ReadByte(); }

 private:
  std::optional<unsigned char> ReadByte();

  int in_;
  Display& display_;
  EventLoop& loop_;
  // Read ahead into a block taken once: a restart for want of memory must find it there.
  std::unique_ptr<char[]> block_;
  std::size_t length_ = 0;
  std::size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace morvel
