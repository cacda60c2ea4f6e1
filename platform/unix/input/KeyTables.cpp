/*
 * Maps terminal sequences to PC keys in two ways: a table of whole sequences, built at compile
 * time, and lookups by number or final letter for sequences with parameters, whose modifier
 * WithModifier then applies. KeyDecoder tries the whole sequences first and parses parameters
 * where none matches. Its searches of the table are binary, so the table has to stay sorted by
 * sequence.
 */
#include "platform/unix/input/KeyTables.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace morvel::keys {
namespace {

using namespace pc;

// The final letters of CSI X and SS3 X: arrows, Home, End, F1 to F4.
constexpr std::array<std::pair<char, const ModifiedKey*>, 10> kLetterKeys = {{
    {'A', &kUpKey},
    {'B', &kDownKey},
    {'C', &kRightKey},
    {'D', &kLeftKey},
    {'H', &kHomeKey},
    {'F', &kEndKey},
    {'P', &kFunctionKeys[0]},
    {'Q', &kFunctionKeys[1]},
    {'R', &kFunctionKeys[2]},
    {'S', &kFunctionKeys[3]},
}};

}  // namespace

// The modifier is one more than a set of bits: 1 Shift, 2 or 8 Alt, 4 Ctrl. One code is chosen,
// Alt before Ctrl before Shift: 6 gives bits 5, Ctrl and Shift, and so the Ctrl code. 0 and 1 give
// the plain key.
std::string WithModifier(const ModifiedKey& key, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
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
  // The numbers skip 16 and 22, so the position picks the key: 17 is at index 5 and gives
  // kFunctionKeys[5].
  static constexpr std::array<int, 12> codes = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) return &kFunctionKeys[i];
  }
  return nullptr;
}

const ModifiedKey* LetterKey(char final) {
  for (const auto& [letter, key] : kLetterKeys) {
    if (letter == final) return key;
  }
  // Null makes the decoder drop the sequence.
  return nullptr;
}

namespace {

constexpr KeySequence Sequence(std::string_view bytes, std::uint8_t code, bool character) {
  KeySequence entry{};
  for (std::size_t i = 0; i < bytes.size(); ++i) entry.bytes[i] = bytes[i];
  entry.length = static_cast<std::uint8_t>(bytes.size());
  // A character is a key of one byte; a scan code goes second in a key of two, the first left as
  // initialized.
  if (character) {
    entry.key[0] = static_cast<char>(code);
    entry.keyLength = 1;
  } else {
    entry.key[1] = static_cast<char>(code);
    entry.keyLength = 2;
  }
  return entry;
}

constexpr auto kBuiltInKeys = [] {
  // 51 is 20 for the letter keys, 5 for the console, 1 for Shift+Tab, 8 for rxvt and 17 for the
  // keypad.
  std::array<KeySequence, 51> table{};
  std::size_t n = 0;
  const auto scan = [&](std::string_view bytes, std::uint8_t code) {
    table[n++] = Sequence(bytes, code, false);
  };
  const auto character = [&](std::string_view bytes, char c) {
    table[n++] = Sequence(bytes, static_cast<std::uint8_t>(c), true);
  };
  // CSI X and SS3 X: arrows, Home, End, F1 to F4, in the order of kLetterKeys.
  constexpr std::string_view kCsi[] = {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H",
                                       "\x1b[F", "\x1b[P", "\x1b[Q", "\x1b[R", "\x1b[S"};
  constexpr std::string_view kSs3[] = {"\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD", "\x1bOH",
                                       "\x1bOF", "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS"};
  for (std::size_t i = 0; i < kLetterKeys.size(); ++i) {
    scan(kCsi[i], kLetterKeys[i].second->plain);
    scan(kSs3[i], kLetterKeys[i].second->plain);
  }
  // The Linux console's F1 to F5.
  for (std::string_view bytes : {"\x1b[[A", "\x1b[[B", "\x1b[[C", "\x1b[[D", "\x1b[[E"}) {
    // The fourth byte tells the key: C is 2 past A, so kF1 + 2.
    scan(bytes, static_cast<std::uint8_t>(kF1 + (bytes[3] - 'A')));
  }
  scan("\x1b[Z", kShiftTab);
  // rxvt: Shift+arrow as CSI a to d, Ctrl+arrow as SS3 a to d.
  scan("\x1b[a", kUpKey.shift);
  scan("\x1b[b", kDownKey.shift);
  scan("\x1b[c", kRightKey.shift);
  scan("\x1b[d", kLeftKey.shift);
  scan("\x1bOa", kUpKey.ctrl);
  scan("\x1bOb", kDownKey.ctrl);
  scan("\x1bOc", kRightKey.ctrl);
  scan("\x1bOd", kLeftKey.ctrl);
  // The keypad in application mode: its operators, and the PC's keys with NumLock off where
  // the digits are (keypad 5 is no key then).
  character("\x1bOj", '*');
  character("\x1bOk", '+');
  character("\x1bOl", ',');
  character("\x1bOm", '-');
  character("\x1bOo", '/');
  character("\x1bOX", '=');
  character("\x1bOM", static_cast<char>(kEnter));
  scan("\x1bOp", kIns);
  scan("\x1bOq", kEnd);
  scan("\x1bOr", kDown);
  scan("\x1bOs", kPgDn);
  scan("\x1bOt", kLeft);
  scan("\x1bOv", kRight);
  scan("\x1bOw", kHome);
  scan("\x1bOx", kUp);
  scan("\x1bOy", kPgUp);
  scan("\x1bOn", kDel);
  // A throw cannot be evaluated at compile time, so a size too large fails the build; one too
  // small fails it at the write past the end.
  if (n != table.size()) throw "the table's size is not its count of keys";
  // The entries above stand in reading order; sorting puts Esc O before Esc [, as O is the smaller
  // byte.
  std::sort(table.begin(), table.end(),
            [](const KeySequence& a, const KeySequence& b) { return a.Sequence() < b.Sequence(); });
  return table;
}();
// The decoder tries no prefix longer than its longest key, so a longer entry could go unmatched.
static_assert(std::all_of(kBuiltInKeys.begin(), kBuiltInKeys.end(),
                          [](const KeySequence& k) { return k.length <= kLongestBuiltInKey; }));

}  // namespace

std::span<const KeySequence> BuiltInKeys() { return kBuiltInKeys; }

}  // namespace morvel::keys
