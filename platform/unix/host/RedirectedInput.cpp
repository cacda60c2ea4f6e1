/*
 * Serves redirected input a byte at a time from a 64 KiB block, refilled only when at_ reaches
 * length_.
 */
#include "platform/unix/host/RedirectedInput.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/RunTime.h"

namespace morvel {
namespace {

constexpr std::size_t kBlock = 1 << 16;

}  // namespace

RedirectedInput::RedirectedInput(int in, Display& display, EventLoop& loop)
    : in_(in), display_(display), loop_(loop), block_(std::make_unique<char[]>(kBlock)) {}

std::optional<std::string> RedirectedInput::TakeKey() {
  const auto byte = ReadByte();
  // Must not return, as the next line reads the byte.
  if (!byte) EndProgram();
  return std::string(1, static_cast<char>(*byte));
}

std::optional<unsigned char> RedirectedInput::ReadByte() {
  while (at_ == length_) {
    if (ended_) return std::nullopt;
    display_.Flush();
    if (!loop_.WaitForInput(std::nullopt)) continue;  // a signal, answered
    // Emptied before the read, so that after an interrupted one the loop goes round again.
    at_ = 0;
    length_ = 0;
    const ssize_t n = read(in_, block_.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) length_ = static_cast<std::size_t>(n);
    // An error counts as the end too, and stays so for later calls.
    if (n <= 0) ended_ = true;
  }
  return static_cast<unsigned char>(block_[at_++]);
}

}  // namespace morvel
