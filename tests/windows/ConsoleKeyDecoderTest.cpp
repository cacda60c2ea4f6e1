#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/windows/input/ConsoleKeyDecoder.h"

namespace morvel {
namespace {

using namespace console;

std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

struct Case {
  const char* what;
  std::uint16_t scan;
  char16_t character;
  std::uint32_t state;
  std::optional<std::string> key;
};

TEST(ConsoleKeyDecoderTest, KeyEventsGiveThePcsKeys) {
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
  };
  for (const Case& c : cases) {
    ConsoleKeyEvent event;
    event.scanCode = c.scan;
    event.character = c.character;
    event.controlState = c.state;
    EXPECT_EQ(PcKeyOf(event), c.key) << c.what;
  }
}

// The touch keyboard, key remappers and scripting tools send scan code 0: the key is then the
// virtual key's, with or without the enhanced flag.
TEST(ConsoleKeyDecoderTest, KeysWithoutAScanCodeAreTheirVirtualKeys) {
  struct VirtualCase {
    const char* what;
    std::uint16_t virtualKey;
    char16_t character;
    std::uint32_t state;
    std::optional<std::string> key;
  };
  const VirtualCase cases[] = {
      {"PgDn", 0x22, 0, 0, Scan(81)},
      {"PgDn, enhanced", 0x22, 0, kEnhanced, Scan(81)},
      {"PgUp", 0x21, 0, 0, Scan(73)},
      {"Home", 0x24, 0, 0, Scan(71)},
      {"Ctrl+Home", 0x24, 0, kLeftCtrl, Scan(119)},
      {"End", 0x23, 0, 0, Scan(79)},
      {"Down", 0x28, 0, 0, Scan(80)},
      {"Del", 0x2E, 0, 0, Scan(83)},
      {"F1", 0x70, 0, 0, Scan(59)},
      {"Shift+F12", 0x7B, 0, kShift, Scan(136)},
      {"Esc", 0x1B, 0x1B, 0, "\x1b"},
      {"Esc without its character", 0x1B, 0, 0, "\x1b"},
      {"Space", 0x20, u' ', 0, " "},
      {"p", 'P', u'p', 0, "p"},
      {"Alt+P without its character", 'P', 0, kLeftAlt, Scan(25)},
      {"Alt+1 without its character", '1', 0, kLeftAlt, Scan(120)},
      {"Shift+Tab", 0x09, u'\t', kShift, Scan(15)},
      {"a character sent as itself (VK_PACKET)", 0xE7, u'x', 0, "x"},
      {"the Windows key", 0x5B, 0, 0, std::nullopt},
  };
  for (const VirtualCase& c : cases) {
    ConsoleKeyEvent event;
    event.virtualKey = c.virtualKey;
    event.scanCode = 0;
    event.character = c.character;
    event.controlState = c.state;
    EXPECT_EQ(PcKeyOf(event), c.key) << c.what;
  }
}

TEST(ConsoleKeyDecoderTest, AKeyReleasedIsNoKey) {
  ConsoleKeyEvent event;
  event.down = false;
  event.scanCode = 0x51;
  event.controlState = kEnhanced;
  EXPECT_EQ(PcKeyOf(event), std::nullopt);
}

}  // namespace
}  // namespace morvel
