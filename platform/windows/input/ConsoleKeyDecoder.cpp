#include "platform/windows/input/ConsoleKeyDecoder.h"

#include "runtime/Cp437.h"
#include "runtime/PcKeys.h"

namespace morvel {
namespace {

using namespace console;

// The scan codes of the keys that take modifiers: the cursor keys (on the keypad too, where
// NumLock gives no digit) and F1 to F12.
const pc::ModifiedKey* ModifiedKeyOf(std::uint16_t scan) {
  switch (scan) {
    case 0x47: return &pc::kHomeKey;
    case 0x48: return &pc::kUpKey;
    case 0x49: return &pc::kPgUpKey;
    case 0x4B: return &pc::kLeftKey;
    case 0x4D: return &pc::kRightKey;
    case 0x4F: return &pc::kEndKey;
    case 0x50: return &pc::kDownKey;
    case 0x51: return &pc::kPgDnKey;
    case 0x52: return &pc::kInsKey;
    case 0x53: return &pc::kDelKey;
    case 0x57: return &pc::kFunctionKeys[10];
    case 0x58: return &pc::kFunctionKeys[11];
    default: break;
  }
  if (scan >= 0x3B && scan <= 0x44) return &pc::kFunctionKeys[scan - 0x3B];
  return nullptr;
}

// The scan code of a key known only by its virtual key: the touch keyboard, key remappers and
// scripting tools send events with scan code 0. The keys the PC's key table knows, as on a US
// keyboard.
std::uint16_t ScanCodeOf(std::uint16_t virtualKey) {
  constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (virtualKey >= 'A' && virtualKey <= 'Z') return kLetters[virtualKey - 'A'];
  if (virtualKey >= '1' && virtualKey <= '9')
    return static_cast<std::uint16_t>(virtualKey - '1' + 2);
  if (virtualKey >= 0x70 && virtualKey <= 0x79)
    return static_cast<std::uint16_t>(virtualKey - 0x70 + 0x3B);
  switch (virtualKey) {
    case '0': return 0x0B;
    case 0x08: return 0x0E;  // Backspace
    case 0x09: return 0x0F;  // Tab
    case 0x0D: return 0x1C;  // Enter
    case 0x1B: return 0x01;  // Esc
    case 0x20: return 0x39;  // Space
    case 0x21: return 0x49;  // PgUp
    case 0x22: return 0x51;  // PgDn
    case 0x23: return 0x4F;  // End
    case 0x24: return 0x47;  // Home
    case 0x25: return 0x4B;  // Left
    case 0x26: return 0x48;  // Up
    case 0x27: return 0x4D;  // Right
    case 0x28: return 0x50;  // Down
    case 0x2D: return 0x52;  // Ins
    case 0x2E: return 0x53;  // Del
    case 0x7A: return 0x57;  // F11
    case 0x7B: return 0x58;  // F12
    default: return 0;
  }
}

// The PC byte of a typed character: control characters as they are, the rest through code
// page 437.
std::optional<std::uint8_t> CharacterByte(char16_t c) {
  if (c < 0x20 || c == 0x7F) return static_cast<std::uint8_t>(c);
  return cp437::FromUnicode(c);
}

}  // namespace

std::optional<std::string> PcKeyOf(const ConsoleKeyEvent& event) {
  if (!event.down) return std::nullopt;
  const std::uint32_t state = event.controlState;
  const bool alt = state & (kLeftAlt | kRightAlt);
  const bool ctrl = state & (kLeftCtrl | kRightCtrl);
  const bool shift = state & kShift;
  const bool byVirtualKey = event.scanCode == 0;
  const std::uint16_t scan = byVirtualKey ? ScanCodeOf(event.virtualKey) : event.scanCode;
  // A digit or point of the keypad (NumLock on) is that character; otherwise the keypad's
  // keys are the cursor keys, keypad 5 none. A key known by its virtual key is the key itself.
  const bool keypad = !byVirtualKey && !(state & kEnhanced) && scan >= 0x47 && scan <= 0x53;
  if (const pc::ModifiedKey* key = ModifiedKeyOf(scan); key && !(keypad && event.character)) {
    if (alt) return pc::Scan(key->alt);
    if (ctrl) return pc::Scan(key->ctrl);
    if (shift) return pc::Scan(key->shift);
    return pc::Scan(key->plain);
  }
  if (keypad && scan == 0x4C && !event.character) return std::nullopt;
  // Esc is the Esc key's, whatever character the console gives with it.
  if (scan == 0x01) return std::string(1, static_cast<char>(pc::kEsc));
  if (event.character != 0) {
    const auto byte = CharacterByte(event.character);
    if (!byte) return std::nullopt;
    const std::string key(1, static_cast<char>(*byte));
    if (*byte == '\t' && shift) return pc::Scan(pc::kShiftTab);
    // AltGr is Right Alt with Left Ctrl: its character is the key. Alt alone takes the key's
    // Alt code, where the PC has one.
    if (alt && !ctrl) return pc::WithAlt(key);
    return key;
  }
  // Keys the console gives no character for: Ctrl+2 (Ctrl+@), and Alt with a character key.
  if (ctrl && !alt && scan == 0x03) return pc::Scan(pc::kCtrlAt);
  if (alt) {
    if (scan >= 0x02 && scan <= 0x0D) return pc::Scan(static_cast<std::uint8_t>(120 + scan - 2));
    if ((scan >= 0x10 && scan <= 0x1B) || (scan >= 0x1E && scan <= 0x29) ||
        (scan >= 0x2B && scan <= 0x35)) {
      return pc::Scan(static_cast<std::uint8_t>(scan));
    }
  }
  return std::nullopt;
}

}  // namespace morvel
