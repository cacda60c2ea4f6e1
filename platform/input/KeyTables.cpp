/*
 * Translates terminal key sequences into the PC's extended key codes. A table entry holds one
 * key's codes; TildeKey and LetterKey find the entry from a sequence's number or final letter, and
 * WithModifier picks the code to send. WithAlt starts from a key already translated and finds its
 * Alt form. BuiltInKeys spells out whole sequences, including those of the Linux console, rxvt and
 * the application keypad. Lookups return pointers into constant tables, or null for an unknown
 * key.
 */
#include "platform/input/KeyTables.h"

#include <array>
#include <string_view>

namespace morvel::keys {
namespace {

using namespace pc;

// The codes stand in the order plain, Shift, Ctrl, Alt. Shift does not change the codes of the
// cursor and editing keys, so their first two are equal.
constexpr ModifiedKey kHomeKey{kHome, kHome, 119, 151}, kUpKey{kUp, kUp, 141, 152},
    kPgUpKey{kPgUp, kPgUp, 132, 153}, kLeftKey{kLeft, kLeft, 115, 155},
    kRightKey{kRight, kRight, 116, 157}, kEndKey{kEnd, kEnd, 117, 159},
    kDownKey{kDown, kDown, 145, 160}, kPgDnKey{kPgDn, kPgDn, 118, 161},
    kInsKey{kIns, kIns, 146, 162}, kDelKey{kDel, kDel, 147, 163}, kF11Key{kF11, 135, 137, 139},
    kF12Key{kF12, 136, 138, 140};

// F1 to F12: F1 to F10 are four runs of ten codes.
constexpr ModifiedKey FunctionKey(int n) {
  if (n == 11) return kF11Key;
  if (n == 12) return kF12Key;
  // F3 gives an offset of 2, hence 86 with Shift, 96 with Ctrl and 106 with Alt. F11 must not get
  // here: 84 + 10 is 94, which is Ctrl+F1.
  const auto at = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(kF1 + at), static_cast<std::uint8_t>(84 + at),
          static_cast<std::uint8_t>(94 + at), static_cast<std::uint8_t>(104 + at)};
}
constexpr std::array<ModifiedKey, 12> kFunctionKeys = {
    FunctionKey(1), FunctionKey(2), FunctionKey(3),  FunctionKey(4),  FunctionKey(5),  FunctionKey(6),
    FunctionKey(7), FunctionKey(8), FunctionKey(9), FunctionKey(10), FunctionKey(11), FunctionKey(12)};

std::string Char(int code) { return std::string(1, static_cast<char>(code)); }

}  // namespace

std::string WithModifier(const ModifiedKey& key, int modifier) {
  // The parameter is one more than a sum of bits: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. So 6 means 5,
  // Shift and Ctrl, and yields the Ctrl code; 0 and 1 mean no modifier.
  const int bits = modifier > 1 ? modifier - 1 : 0;
  // An entry has no codes for combinations, so Alt or Meta wins over Ctrl, and Ctrl over Shift.
  if (bits & (2 | 8)) return Scan(key.alt);
  if (bits & 4) return Scan(key.ctrl);
  if (bits & 1) return Scan(key.shift);
  return Scan(key.plain);
}

const ModifiedKey* TildeKey(int code) {
  switch (code) {
    case 1:
    case 7: return &kHomeKey;
    case 2: return &kInsKey;
    case 3: return &kDelKey;
    case 4:
    case 8: return &kEndKey;
    case 5: return &kPgUpKey;
    case 6: return &kPgDnKey;
    default: break;
  }
  // The numbers have gaps, so the position names the key: 17 is at index 5, which is F6, while 16
  // is not found and gives null.
  static constexpr std::array<int, 12> codes = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) return &kFunctionKeys[i];
  }
  return nullptr;
}

const ModifiedKey* LetterKey(char final) {
  switch (final) {
    case 'A': return &kUpKey;
    case 'B': return &kDownKey;
    case 'C': return &kRightKey;
    case 'D': return &kLeftKey;
    case 'H': return &kHomeKey;
    case 'F': return &kEndKey;
    case 'P': return &kFunctionKeys[0];
    case 'Q': return &kFunctionKeys[1];
    case 'R': return &kFunctionKeys[2];
    case 'S': return &kFunctionKeys[3];
    default: return nullptr;
  }
}

std::optional<std::uint8_t> AltScanCode(unsigned char c) {
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";
  static constexpr std::string_view kUnshifted = "1234567890-=[];'`\\,./";
  // The two strings pair up by position on a US layout: '!' becomes '1'. Alt codes belong to the
  // key, whether or not Shift is down.
  if (auto at = kShifted.find(static_cast<char>(c)); at != std::string_view::npos) {
    c = static_cast<unsigned char>(kUnshifted[at]);
  }
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  static constexpr std::string_view kRows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr int kRowStart[] = {16, 30, 43};
  for (int row = 0; row < 3; ++row) {
    if (auto at = kRows[row].find(static_cast<char>(c)); at != std::string_view::npos) {
      // Codes run on along a keyboard row: 's' is second in the row that starts at 30, so 31. The
      // backslash leads the third row because its code, 43, comes just before that of 'z'.
      return static_cast<std::uint8_t>(kRowStart[row] + static_cast<int>(at));
    }
  }
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case kCtrlBackspace:
    case kBackspace: return kAltBackspace;
    case kEnter: return kAltEnter;
    case '\t': return kAltTab;
    default: return std::nullopt;
  }
}

// Expects one character, or two bytes of which the second is the scan code. A key without an Alt
// form comes back unchanged.
std::string WithAlt(const std::string& key) {
  if (key.size() == 1) {
    if (auto scan = AltScanCode(static_cast<unsigned char>(key[0]))) return Scan(*scan);
    return key;
  }
  const int scan = static_cast<unsigned char>(key[1]);
  static constexpr ModifiedKey kKeys[] = {kHomeKey, kUpKey,   kPgUpKey, kLeftKey,
                                          kRightKey, kEndKey, kDownKey, kPgDnKey,
                                          kInsKey,  kDelKey};
  for (const ModifiedKey& k : kKeys) {
    // A key already shifted or with Ctrl matches too: 115, Ctrl+Left, becomes 155.
    if (scan == k.plain || scan == k.shift || scan == k.ctrl) return Scan(k.alt);
  }
  for (const ModifiedKey& k : kFunctionKeys) {
    if (scan == k.plain || scan == k.shift || scan == k.ctrl) return Scan(k.alt);
  }
  return key;
}

std::map<std::string, std::string, std::less<>> BuiltInKeys() {
  std::map<std::string, std::string, std::less<>> keys;
  const std::string csi = "\x1b[", ss3 = "\x1bO";
  for (char final : std::string_view("ABCDHFPQRS")) {
    // The result is dereferenced unchecked, so the letters in this loop must all be known to
    // LetterKey.
    keys[csi + final] = WithModifier(*LetterKey(final), 1);
    keys[ss3 + final] = WithModifier(*LetterKey(final), 1);
  }
  for (char f = 'A'; f <= 'E'; ++f) keys[csi + '[' + f] = Scan(static_cast<std::uint8_t>(kF1 + (f - 'A')));  // Linux console
  keys[csi + 'Z'] = Scan(kShiftTab);
  // rxvt: Shift+arrow as CSI a to d, Ctrl+arrow as SS3 a to d.
  for (char final : std::string_view("ABCD")) {
    const char lower = static_cast<char>(final - 'A' + 'a');
    keys[csi + lower] = WithModifier(*LetterKey(final), 2);
    // 5 stands for Ctrl, so SS3 d gives 115, Ctrl+Left.
    keys[ss3 + lower] = WithModifier(*LetterKey(final), 5);
  }
  // The keypad in application mode: its operators, and the PC's keys with NumLock off where
  // the digits are (keypad 5 is no key then).
  keys[ss3 + 'j'] = Char('*');
  keys[ss3 + 'k'] = Char('+');
  keys[ss3 + 'l'] = Char(',');
  keys[ss3 + 'm'] = Char('-');
  keys[ss3 + 'o'] = Char('/');
  keys[ss3 + 'X'] = Char('=');
  keys[ss3 + 'M'] = Char(kEnter);
  const struct {
    char final;
    std::uint8_t key;
  } numLockOff[] = {{'p', kIns},   {'q', kEnd},  {'r', kDown}, {'s', kPgDn}, {'t', kLeft},
                    {'v', kRight}, {'w', kHome}, {'x', kUp},   {'y', kPgUp}, {'n', kDel}};
  for (const auto& k : numLockOff) keys[ss3 + k.final] = Scan(k.key);
  return keys;
}

}  // namespace morvel::keys
