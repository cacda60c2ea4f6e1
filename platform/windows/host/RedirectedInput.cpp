#include "platform/windows/host/RedirectedInput.h"

#include "runtime/RunTime.h"

namespace morvel {

std::optional<std::string> RedirectedInput::TakeKey() {
  const auto byte = ReadByte();
  if (!byte) EndProgram();
  return std::string(1, static_cast<char>(*byte));
}

std::optional<unsigned char> RedirectedInput::ReadByte() {
  if (at_ == length_ && !ended_) {
    // A pipe whose writer has gone, a file at its end, or a failed read: the input's end.
    at_ = length_ = 0;
    show_();
    if (!ReadFile(in_, block_, sizeof block_, &length_, nullptr) || length_ == 0) ended_ = true;
  }
  if (at_ == length_) return std::nullopt;
  return static_cast<unsigned char>(block_[at_++]);
}

}  // namespace morvel
