/*
 * Turns a key string into the one the PC gives with Alt held. WithAlt sends character keys through
 * AltScanCode and looks up the others in the cursor and function key tables; a key found in
 * neither comes back unchanged.
 */
#include "runtime/PcKeys.h"

#include <string_view>

namespace morvel::pc {

std::optional<std::uint8_t> AltScanCode(unsigned char c) {
  // The two strings pair up by position: '?' is the last of one and '/' the last of the other, the
  // same key without Shift.
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}:\"~|<>?";
  static constexpr std::string_view kUnshifted = "1234567890-=[];'`\\,./";
  if (auto at = kShifted.find(static_cast<char>(c)); at != std::string_view::npos) {
    c = static_cast<unsigned char>(kUnshifted[at]);
  }
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  // Keys side by side have consecutive scan codes, so a row's start plus the position gives the
  // code: 'S' becomes 's', at 1 in the second row, and 30 + 1 is 31.
  static constexpr std::string_view kRows[] = {"qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static constexpr int kRowStart[] = {16, 30, 43};
  for (int row = 0; row < 3; ++row) {
    if (auto at = kRows[row].find(static_cast<char>(c)); at != std::string_view::npos) {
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

std::string WithAlt(const std::string& key) {
  if (key.size() == 1) {
    if (auto scan = AltScanCode(static_cast<unsigned char>(key[0]))) return Scan(*scan);
    return key;
  }
  const int scan = static_cast<unsigned char>(key[1]);
  // Shift or Ctrl gives way to Alt: Left (75) and Ctrl+Left (115) both become 155.
  for (const ModifiedKey& k : kCursorKeys) {
    if (scan == k.plain || scan == k.shift || scan == k.ctrl) return Scan(k.alt);
  }
  for (const ModifiedKey& k : kFunctionKeys) {
    if (scan == k.plain || scan == k.shift || scan == k.ctrl) return Scan(k.alt);
  }
  return key;
}

}  // namespace morvel::pc
