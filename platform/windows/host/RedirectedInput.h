#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/windows/console/Windows.h"
#include "runtime/Keyboard.h"

namespace morvel {

// Standard input that is no console: its bytes, one a key, each read after `show` has drawn
// what changed; its end ends the program.
class RedirectedInput : public KeyPort {
 public:
  RedirectedInput(HANDLE in, std::function<void()> show) : in_(in), show_(std::move(show)) {}

  void Start() override {}
  std::optional<std::string> TakeKey() override;
  void WaitForKey() override {}  // TakeKey waits
  void AwaitAnyKey() override { ReadByte(); }

 private:
  std::optional<unsigned char> ReadByte();

  HANDLE in_;
  std::function<void()> show_;
  char block_[4096];
  DWORD length_ = 0;
  DWORD at_ = 0;
  bool ended_ = false;
};

}  // namespace morvel
