#pragma once

#include <optional>
#include <string>

namespace morvel {

// Keystrokes, already turned into key strings by the platform: typed on the console, or the
// bytes of redirected standard input, one a key.
class KeyPort {
 public:
  virtual ~KeyPort() = default;
  virtual void Start() = 0;  // the break keys stop ending the program from here on
  // The oldest waiting key; never waits for a key typed on the console. At the end of
  // redirected input it ends the program.
  virtual std::optional<std::string> TakeKey() = 0;
  virtual void WaitForKey() = 0;  // sleeps until a key may be waiting
  // Empties the type-ahead, waits for one key (not echoed), empties it again.
  virtual void AwaitAnyKey() = 0;
};

// A key string is "", one character byte, or the byte 0 followed by a scan code.
class Keyboard {
 public:
  explicit Keyboard(KeyPort& keys) : keys_(keys) {}

  void KeyboardStart() { keys_.Start(); }
  // Never waits for a key from the console. At the end of redirected input it ends the program.
  std::string PollKey() { return keys_.TakeKey().value_or(std::string()); }
  // Sleeps until PollKey may have a key; polling in a loop would burn a core.
  void WaitForKey() { keys_.WaitForKey(); }

 private:
  KeyPort& keys_;
};

}  // namespace morvel
