#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace morvel {

// A key event as the console reads it: the key's scan code (the PC's own; 0 where the sender
// gave none, as the touch keyboard and scripting tools do), its virtual key (the key, then),
// the character it types and the state of the shift keys (the console's bits).
struct ConsoleKeyEvent {
  bool down = true;
  std::uint16_t repeat = 1;
  std::uint16_t virtualKey = 0;
  std::uint16_t scanCode = 0;
  char16_t character = 0;
  std::uint32_t controlState = 0;
};

// The console's shift-state bits.
namespace console {
constexpr std::uint32_t kRightAlt = 0x0001, kLeftAlt = 0x0002, kRightCtrl = 0x0004,
                        kLeftCtrl = 0x0008, kShift = 0x0010, kNumLock = 0x0020, kEnhanced = 0x0100;
}  // namespace console

// The PC key string a key press stands for; none for a release, a shift key alone, or a
// character the PC's code page lacks.
std::optional<std::string> PcKeyOf(const ConsoleKeyEvent& event);

}  // namespace morvel
