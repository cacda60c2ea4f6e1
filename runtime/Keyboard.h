#pragma once

#include <optional>
#include <string>

namespace morvel {

// Keystrokes from the console, already turned into key strings by the platform.
class KeyPort {
 public:
  virtual ~KeyPort() = default;
  virtual void Start() = 0;  // the break keys stop ending the program from here on
  virtual std::optional<std::string> TakeKey() = 0;  // the oldest waiting key; never waits
  virtual void WaitForKey() = 0;                     // sleeps until a key may be waiting
};

// Standard input when it is not the console.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::optional<unsigned char> ReadByte() = 0;  // waits; nothing at the end of input
};

// A key string is "", one character byte, or the byte 0 followed by a scan code.
class Keyboard {
 public:
  explicit Keyboard(KeyPort& console) : console_(&console) {}
  explicit Keyboard(ByteSource& redirected) : redirected_(&redirected) {}

  void KeyboardStart();
  // Never waits for a key from the console. At the end of redirected input it ends the program.
  std::string PollKey();
  // Sleeps until PollKey may have a key; polling in a loop would burn a core.
  void WaitForKey();

 private:
  KeyPort* console_ = nullptr;
  ByteSource* redirected_ = nullptr;
};

}  // namespace morvel
