/*
 * Takes keys from redirected_ where it is set, one byte a key, and otherwise from console_, where
 * no waiting key gives an empty string.
 */
#include "runtime/Keyboard.h"

#include "runtime/RunTime.h"

namespace morvel {

void Keyboard::KeyboardStart() {
  if (console_) console_->Start();
}

std::string Keyboard::PollKey() {
  if (redirected_) {
    const auto byte = redirected_->ReadByte();
    if (!byte) EndProgram();
    return std::string(1, static_cast<char>(*byte));
  }
  return console_->TakeKey().value_or(std::string());
}

void Keyboard::WaitForKey() {
  if (console_) console_->WaitForKey();
}

}  // namespace morvel
