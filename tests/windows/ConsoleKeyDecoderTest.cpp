/*
 * Feeds single console key events to PcKeyOf and checks the PC key string that comes back: one
 * character, a NUL followed by a code, or nothing. One table of rows drives nearly all of it, each
 * row becoming an event with its scan code or virtual key, character and control state. Released
 * keys have a test of their own, since the table's rows are all presses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/windows/input/ConsoleKeyDecoder.h"

namespace morvel {
namespace {

using namespace console;

// The list form keeps the leading NUL as a real character, so the string has two; built from a C
// string it would be empty. Codes above 127, such as 133 for F11, pass through the cast to char
// and still compare as the same byte.
std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

// A key event: its scan code (0: none, as the touch keyboard and scripting tools send), its
// character and shift state, and its virtual key where it has no scan code.
struct Case {
  const char* what;
  std::uint16_t scan;
  char16_t character;
  std::uint32_t state;
  // No value means the event gives no key, as for Shift alone or a character the code page lacks.
  std::optional<std::string> key;
  std::uint16_t virtualKey = 0;
};

TEST(ConsoleKeyDecoderTest, KeyEventsGiveThePcsKeys) {
  // The code expected is not always the scan code: Home is 0x47, which is 71, and gives 71, but
  // 119 with Ctrl and 151 with Alt. Right Alt with left Ctrl is AltGr, so the character counts
  // there and not the Alt code.
  const Case cases[] = {
      {"PgDn", 0x51, 0, kEnhanced, Scan(81)},
      {"PgDn on the keypad, NumLock off", 0x51, 0, 0, Scan(81)},
      {"keypad 3, NumLock on", 0x51, u'3', kNumLock, "3"},
      {"keypad 5, NumLock off", 0x4C, 0, 0, std::nullopt},
      {"Home", 0x47, 0, kEnhanced, Scan(71)},
      {"Shift+Home", 0x47, 0, kEnhanced | kShift, Scan(71)},
      {"Ctrl+Home", 0x47, 0, kEnhanced | kLeftCtrl, Scan(119)},
      {"Alt+Home", 0x47, 0, kEnhanced | kLeftAlt, Scan(151)},
      {"Ctrl+PgUp", 0x49, 0, kEnhanced | kRightCtrl, Scan(132)},
      {"Del", 0x53, 0, kEnhanced, Scan(83)},
      {"F1", 0x3B, 0, 0, Scan(59)},
      {"Shift+F1", 0x3B, 0, kShift, Scan(84)},
      {"Ctrl+F10", 0x44, 0, kLeftCtrl, Scan(103)},
      {"Alt+F1", 0x3B, 0, kLeftAlt, Scan(104)},
      {"F11", 0x57, 0, 0, Scan(133)},
      {"Shift+F12", 0x58, 0, kShift, Scan(136)},
      {"a", 0x1E, u'a', 0, "a"},
      {"A", 0x1E, u'A', kShift, "A"},
      {"Ctrl+A", 0x1E, 1, kLeftCtrl, "\x01"},
      {"Alt+A", 0x1E, u'a', kLeftAlt, Scan(30)},
      {"Alt+A without its character", 0x1E, 0, kLeftAlt, Scan(30)},
      {"Alt+1", 0x02, u'1', kLeftAlt, Scan(120)},
      {"Alt+= without its character", 0x0D, 0, kLeftAlt, Scan(131)},
      {"AltGr+Q on a German keyboard: @", 0x10, u'@', kRightAlt | kLeftCtrl, "@"},
      {"Ctrl+2: Ctrl+@", 0x03, 0, kLeftCtrl, Scan(3)},
      {"Esc", 0x01, 0x1B, 0, "\x1b"},
      {"Esc without its character", 0x01, 0, 0, "\x1b"},
      {"Enter", 0x1C, u'\r', 0, "\r"},
      {"Enter on the keypad", 0x1C, u'\r', kEnhanced, "\r"},
      {"Alt+Enter", 0x1C, u'\r', kLeftAlt, Scan(28)},
      {"Tab", 0x0F, u'\t', 0, "\t"},
      {"Shift+Tab", 0x0F, u'\t', kShift, Scan(15)},
      {"Backspace", 0x0E, 8, 0, "\b"},
      {"Ctrl+Backspace", 0x0E, 0x7F, kLeftCtrl, "\x7f"},
      {"Alt+Backspace", 0x0E, 8, kLeftAlt, Scan(14)},
      {"Space", 0x39, u' ', 0, " "},
      {"e acute, in code page 437", 0x12, u'\u00e9', 0, "\x82"},
      {"the euro sign, which code page 437 lacks", 0x12, u'\u20ac', kRightAlt | kLeftCtrl,
       std::nullopt},
      {"Shift alone", 0x2A, 0, kShift, std::nullopt},
      {"Ctrl alone", 0x1D, 0, kLeftCtrl, std::nullopt},
      // Scan code 0: the key is the virtual key's, with or without the enhanced flag.
      {"PgDn (no scan code)", 0, 0, 0, Scan(81), 0x22},
      {"PgDn, enhanced (no scan code)", 0, 0, kEnhanced, Scan(81), 0x22},
      {"PgUp (no scan code)", 0, 0, 0, Scan(73), 0x21},
      {"Home (no scan code)", 0, 0, 0, Scan(71), 0x24},
      {"Ctrl+Home (no scan code)", 0, 0, kLeftCtrl, Scan(119), 0x24},
      {"End (no scan code)", 0, 0, 0, Scan(79), 0x23},
      {"Down (no scan code)", 0, 0, 0, Scan(80), 0x28},
      {"Del (no scan code)", 0, 0, 0, Scan(83), 0x2E},
      {"F1 (no scan code)", 0, 0, 0, Scan(59), 0x70},
      {"Shift+F12 (no scan code)", 0, 0, kShift, Scan(136), 0x7B},
      {"Esc (no scan code)", 0, 0x1B, 0, "\x1b", 0x1B},
      {"Esc without its character (no scan code)", 0, 0, 0, "\x1b", 0x1B},
      {"Space (no scan code)", 0, u' ', 0, " ", 0x20},
      {"p (no scan code)", 0, u'p', 0, "p", 'P'},
      {"Alt+P without its character (no scan code)", 0, 0, kLeftAlt, Scan(25), 'P'},
      {"Alt+1 without its character (no scan code)", 0, 0, kLeftAlt, Scan(120), '1'},
      {"Shift+Tab (no scan code)", 0, u'\t', kShift, Scan(15), 0x09},
      {"a character sent as itself (VK_PACKET) (no scan code)", 0, u'x', 0, "x", 0xE7},
      {"the Windows key (no scan code)", 0, 0, 0, std::nullopt, 0x5B},
  };
  for (const Case& c : cases) {
    // A new event for each row, so nothing carries over. Its down flag is not set here: the rows
    // rely on an event being a press by default.
    ConsoleKeyEvent event;
    event.scanCode = c.scan;
    event.virtualKey = c.virtualKey;
    event.character = c.character;
    event.controlState = c.state;
    EXPECT_EQ(PcKeyOf(event), c.key) << c.what;
  }
}

// Same scan code and state as the table's first row, which gives code 81, so only the release can
// account for the empty result.
TEST(ConsoleKeyDecoderTest, AKeyReleasedIsNoKey) {
  ConsoleKeyEvent event;
  event.down = false;
  event.scanCode = 0x51;
  event.controlState = kEnhanced;
  EXPECT_EQ(PcKeyOf(event), std::nullopt);
}

}  // namespace
}  // namespace morvel
