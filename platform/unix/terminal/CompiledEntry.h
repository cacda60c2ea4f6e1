#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

// A terminal's compiled terminfo entry, read from its file's bytes (term(5): the legacy format
// and the one with 32-bit numbers, each with ncurses's extended capabilities). Every count and
// offset in the file is checked against the bytes there are as the entry is read, so that no
// entry, however corrupt, is ever read outside itself: one that does not add up is no entry.
class CompiledEntry {
 public:
  // The capabilities the viewer reads, by their places in a compiled entry. The places are the
  // format's (term.h's order), fixed for good: new capabilities only ever come at the end.
  enum Flag : std::uint16_t { kGenericType = 6, kHardCopy = 7, kBackColourErase = 28 };
  enum Number : std::uint16_t { kMaxColours = 13 };
  enum String : std::uint16_t {
    kClearScreen = 5,
    kClrEol = 6,
    kCursorAddress = 10,
    kCursorInvisible = 13,
    kCursorNormal = 16,
    kEnterBlinkMode = 26,
    kEnterBoldMode = 27,
    kEnterCaMode = 28,
    kEnterReverseMode = 34,
    kEnterStandoutMode = 35,
    kEraseChars = 37,
    kExitAttributeMode = 39,
    kExitCaMode = 40,
    kKeyDc = 59,
    kKeyDown = 61,
    kKeyF1 = 66,
    kKeyF10 = 67,
    kKeyF2 = 68,
    kKeyF3 = 69,
    kKeyF4 = 70,
    kKeyF5 = 71,
    kKeyF6 = 72,
    kKeyF7 = 73,
    kKeyF8 = 74,
    kKeyF9 = 75,
    kKeyHome = 76,
    kKeyIc = 77,
    kKeyLeft = 79,
    kKeyNpage = 81,
    kKeyPpage = 82,
    kKeyRight = 83,
    kKeyUp = 87,
    kKeypadLocal = 88,
    kKeypadXmit = 89,
    kParmRightCursor = 112,
    kKeyBtab = 148,
    kKeyEnd = 164,
    kKeyEnter = 165,
    kKeyF11 = 216,
    kKeyF12 = 217,
    kSetAForeground = 359,
    kSetABackground = 360,
  };

  // No compiled entry is larger: ncurses reads none that is.
  static constexpr std::size_t kLargest = 32768;

  // The entry in `bytes`; none where they are not a sound compiled entry.
  static std::optional<CompiledEntry> Read(std::string bytes);

  bool Has(Flag flag) const;
  // -1 where the entry has none (absent or cancelled).
  int Get(Number number) const;
  // nullptr where the entry has none.
  const char* Get(String string) const;
  // An extended flag by its name ("RGB", "Tc", "XT").
  bool Has(std::string_view extendedFlag) const;

 private:
  static constexpr std::uint32_t kNone = 0xffffffff;
  explicit CompiledEntry(std::string bytes) : bytes_(std::move(bytes)) {}

  bool Parse();

  // Places are offsets in bytes_, which the entry moves with.
  std::string bytes_;
  std::size_t flagsAt_ = 0, flagCount_ = 0;
  std::vector<int> numbers_;
  std::vector<std::uint32_t> strings_;  // each string's place, or kNone
  std::size_t extendedFlagsAt_ = 0;
  std::vector<std::uint32_t> extendedFlagNames_;  // their names' places
};

}  // namespace morvel
