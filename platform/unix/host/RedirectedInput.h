#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/unix/host/Display.h"
#include "platform/unix/system/EventLoop.h"
#include "runtime/Keyboard.h"

namespace morvel {

// Standard input that is no terminal: its bytes, one a key.
class RedirectedInput : public ByteSource {
 public:
  RedirectedInput(int in, Display& display, EventLoop& loop);

  // Shows what changed before it waits; nothing at the end of input.
  std::optional<unsigned char> ReadByte() override;

 private:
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
