#include "platform/unix/input/KeyDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/unix/input/KeyTables.h"
#include "runtime/Cp437.h"

namespace morvel {
namespace {

using namespace keys;
using pc::Scan;

constexpr char kEsc = pc::kEsc;

std::string Char(int code) { return std::string(1, static_cast<char>(code)); }

// Parameters of a control sequence such as "1;5" or "27;5;127".
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values{0};
  for (char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = std::min(values.back() * 10 + (c - '0'), 100000);
    } else {
      return {};
    }
  }
  return values;
}

// The keypad's own codes in the progressive keyboard protocol, from 57399: 0 to 9, then the
// operators and Enter, then the keys NumLock off gives, which are the PC's keys themselves.
constexpr int kKeypadFirst = 57399;
constexpr std::string_view kKeypadCharacters = "0123456789./*-+\r=,";
constexpr const ModifiedKey* kKeypadKeys[] = {
    &pc::kLeftKey, &pc::kRightKey, &pc::kUpKey,  &pc::kDownKey, &pc::kPgUpKey,
    &pc::kPgDnKey, &pc::kHomeKey,  &pc::kEndKey, &pc::kInsKey,  &pc::kDelKey};

// What Ctrl gives with a key that is no letter, as a terminal sends it without the protocol.
std::optional<std::string> CtrlCharacter(int code) {
  switch (code) {
    case ' ':
    case '2':
    case '@': return Scan(pc::kCtrlAt);
    case '[': return Char(0x1B);
    case '\\': return Char(0x1C);
    case ']': return Char(0x1D);
    case '6':
    case '^': return Char(0x1E);
    case '-':
    case '_': return Char(0x1F);
    case pc::kEnter:
    case '\t': return Char(code);
    default: return std::nullopt;
  }
}

// A key reported by its character code and xterm's modifier (CSI u and modifyOtherKeys).
std::optional<std::string> CodeWithModifier(int code, int modifier) {
  // Caps Lock (64) and Num Lock (128) say nothing of the key.
  const int bits = modifier > 1 ? (modifier - 1) & ~(64 | 128) : 0;
  const bool shift = bits & 1, ctrl = bits & 4, alt = bits & (2 | 8);
  if (code >= kKeypadFirst && code < kKeypadFirst + static_cast<int>(kKeypadCharacters.size())) {
    const char c = kKeypadCharacters[static_cast<std::size_t>(code - kKeypadFirst)];
    if (c == pc::kEnter) return CodeWithModifier(c, modifier);
    if (ctrl || alt) return std::nullopt;  // the PC's own codes for these are not kept
    return Char(c);
  }
  const int navigation = code - kKeypadFirst - static_cast<int>(kKeypadCharacters.size());
  if (navigation >= 0 && navigation < static_cast<int>(std::size(kKeypadKeys))) {
    return WithModifier(*kKeypadKeys[navigation], 1 + bits);
  }
  if (code == pc::kEsc) return Char(pc::kEsc);  // with a modifier or none, as without it
  if (code == '\t' && shift && !ctrl && !alt) return Scan(pc::kShiftTab);
  if ((code == 127 || code == 8) && ctrl && !alt) return Char(pc::kCtrlBackspace);
  // Keypad 5 with NumLock off, lock and modifier keys, media keys, F13 and on: no PC key.
  if (code < 0 || code > 127) return std::nullopt;
  if (alt) {
    if (auto scan = AltScanCode(static_cast<unsigned char>(code))) return Scan(*scan);
    return std::nullopt;
  }
  if (ctrl) {
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')) return Char(code & 0x1F);
    return CtrlCharacter(code);
  }
  return Char(code == 127 ? 8 : code);
}

// A control sequence as a terminal writes it: ESC, its introducer ('[' for CSI, 'O' for SS3),
// then parameter and intermediate bytes, then one final byte.
struct ControlSequence {
  char introducer;
  std::string_view body;  // between the introducer and the final byte: "1;5", "?62;22"
  char final;
};

// Splits off the control sequence that `input` (ESC and an introducer first) begins with, read
// once: kKey and its `length` where it is whole; kIncomplete where its end is still to come;
// kDrop, `length` bytes of it, where it is broken off by a byte no sequence holds, or longer
// than any. rxvt ends a key's digits with $ for Shift, ^ for Ctrl and @ for both, which are
// the final bytes there; the Linux console's F1 to F5 are CSI [ A to E.
KeyDecoder::Parse Tokenise(std::string_view input, ControlSequence& sequence, std::size_t& length) {
  // A terminal's answer (CSI ?) may list many device attributes; a device attributes answer
  // longer than this is dropped as it comes, and never counted as come: no terminal's is a
  // tenth as long.
  const bool answer = input[1] == '[' && input.size() > 2 && input[2] == '?';
  const std::size_t longest = answer ? 128 : 32;
  std::size_t end = 2;
  for (; end < input.size() && end < longest; ++end) {
    const auto c = static_cast<unsigned char>(input[end]);
    const bool consoleBracket = input[1] == '[' && c == '[' && end == 2;
    if (c >= 0x40 && c <= 0x7E && !consoleBracket) break;
    const bool rxvtModifier =
        c == '$' && input[1] == '[' && end > 2 &&
        input.substr(2, end - 2).find_first_not_of("0123456789") == std::string_view::npos;
    if (rxvtModifier) break;
    if (c < 0x20 || c > 0x7E) {  // not part of a sequence: what came before is dropped
      length = end;
      return KeyDecoder::Parse::kDrop;
    }
  }
  if (end >= longest) {
    length = end;
    return KeyDecoder::Parse::kDrop;
  }
  if (end == input.size()) return KeyDecoder::Parse::kIncomplete;
  length = end + 1;
  sequence = {input[1], input.substr(2, end - 2), input[end]};
  return KeyDecoder::Parse::kKey;
}

// The key, or the terminal's answer, that a whole control sequence is, by its final byte.
KeyDecoder::Parse Dispatch(const ControlSequence& sequence, std::string& key) {
  using Parse = KeyDecoder::Parse;
  if (sequence.introducer == 'O') {  // SS3: a letter key, maybe with a modifier (ESC O 5 A)
    const ModifiedKey* k = LetterKey(sequence.final);
    const std::vector<int> parameters = Parameters(sequence.body);
    if (k == nullptr || parameters.empty()) return Parse::kDrop;
    key = WithModifier(*k, parameters[0]);
    return Parse::kKey;
  }
  if (sequence.body.starts_with('?')) {  // CSI ? ... : an answer, always with its numbers
    const std::string_view numbers = sequence.body.substr(1);
    if (numbers.empty() || Parameters(numbers).empty()) return Parse::kDrop;
    if (sequence.final == 'u') return Parse::kKeyboardFlags;
    if (sequence.final == 'c') return Parse::kDeviceAttributes;
    return Parse::kDrop;
  }
  const std::vector<int> parameters = Parameters(sequence.body);
  if (parameters.empty()) return Parse::kDrop;
  const int modifier = parameters.size() > 1 ? parameters[1] : 1;
  std::optional<std::string> found;
  switch (sequence.final) {
    case '$':
    case '^':
    case '@':
      if (const ModifiedKey* k = parameters.size() == 1 ? TildeKey(parameters[0]) : nullptr) {
        found = WithModifier(*k, sequence.final == '$' ? 2 : sequence.final == '^' ? 5 : 6);
      }
      break;
    case '~':
      if (parameters[0] == 27 && parameters.size() == 3) {  // modifyOtherKeys
        found = CodeWithModifier(parameters[2], parameters[1]);
      } else if (const ModifiedKey* k = TildeKey(parameters[0])) {
        found = WithModifier(*k, modifier);
      }
      break;
    case 'u': found = CodeWithModifier(parameters[0], modifier); break;
    default:
      // CSI 1;m X, a letter key with its modifier, or the modifier alone (CSI 5 A).
      if (const ModifiedKey* k = LetterKey(sequence.final)) {
        found = WithModifier(*k, parameters.size() > 1 ? parameters[1] : parameters[0]);
      }
      break;
  }
  if (!found) return Parse::kDrop;
  key = std::move(*found);
  return Parse::kKey;
}

}  // namespace

std::chrono::milliseconds EscWaitFor(const char* escDelay, bool overSsh) {
  std::string_view text = escDelay != nullptr ? escDelay : "";
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  text.remove_suffix(text.size() - std::min(text.find_last_not_of(' ') + 1, text.size()));
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    // However many digits: past the longest wait, the longest wait.
    long long value = 0;
    for (const char digit : text) {
      value = std::min<long long>(value * 10 + (digit - '0'), KeyDecoder::kLongestEscDelay.count());
    }
    return std::chrono::milliseconds(value);
  }
  return overSsh ? KeyDecoder::kRemoteEscDelay : KeyDecoder::kEscDelay;
}

KeyDecoder::KeyDecoder(Options options) : options_(std::move(options)) {
  // The terminal's own key strings begin with a control byte: Esc and more, or one byte alone.
  std::erase_if(options_.keyStrings, [](const auto& entry) {
    return entry.first.empty() || entry.second.empty() || !IsKeyString(entry.first);
  });
  longestKey_ = kLongestBuiltInKey;
  for (const auto& [sequence, key] : options_.keyStrings) {
    longestKey_ = std::max(longestKey_, sequence.size());
    // Those behind Esc [ and Esc O are found with the common ones, by the same lookup.
    if (sequence[0] != kEsc) {
      ownFirstBytes_.set(static_cast<unsigned char>(sequence[0]));
    } else if (sequence.size() > 1 && sequence[1] != '[' && sequence[1] != 'O') {
      ownAfterEsc_.set(static_cast<unsigned char>(sequence[1]));
    }
  }
}

KeyDecoder::Parse KeyDecoder::ParseOwn(std::string& key, std::size_t& length) const {
  const std::string_view input = pending_;
  for (std::size_t size = std::min(input.size(), longestKey_); size >= 1; --size) {
    if (const auto own = options_.keyStrings.find(input.substr(0, size));
        own != options_.keyStrings.end()) {
      key = own->second;
      length = size;
      return Parse::kKey;
    }
  }
  const auto after = options_.keyStrings.lower_bound(input);
  if (after != options_.keyStrings.end() && after->first.starts_with(input)) {
    return Parse::kIncomplete;  // the start of one of them
  }
  return Parse::kDrop;  // none of them: the byte means what it means anyway
}

std::optional<std::string> KeyDecoder::Lookup(std::string_view sequence) const {
  if (const auto own = options_.keyStrings.find(sequence); own != options_.keyStrings.end()) {
    return own->second;
  }
  const auto builtIn = BuiltInKeys();
  const auto found = std::lower_bound(
      builtIn.begin(), builtIn.end(), sequence,
      [](const KeySequence& entry, std::string_view value) { return entry.Sequence() < value; });
  if (found != builtIn.end() && found->Sequence() == sequence) return found->Key();
  return std::nullopt;
}

bool KeyDecoder::Begins(std::string_view start) const {
  const auto own = options_.keyStrings.lower_bound(start);
  if (own != options_.keyStrings.end() && own->first.starts_with(start)) return true;
  const auto builtIn = BuiltInKeys();
  const auto found = std::lower_bound(
      builtIn.begin(), builtIn.end(), start,
      [](const KeySequence& entry, std::string_view value) { return entry.Sequence() < value; });
  return found != builtIn.end() && found->Sequence().starts_with(start);
}

void KeyDecoder::Feed(std::string_view bytes, Clock::time_point now) {
  pending_.append(bytes);
  lastInput_ = now;
}

void KeyDecoder::Clear() {
  pending_.clear();
  ready_.clear();
  answers_.clear();
}

KeyDecoder::Clock::time_point KeyDecoder::ResolvedAt(Hold held) const {
  const Clock::time_point at = lastInput_ + options_.escDelay;
  return held ? std::max(at, *held) : at;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::Deadline(Hold held) const {
  if (pending_.empty() || !ready_.empty()) return std::nullopt;
  return ResolvedAt(held);
}

std::optional<TerminalAnswer> KeyDecoder::NextAnswer() {
  if (answers_.empty()) return std::nullopt;
  const TerminalAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<std::string> KeyDecoder::Next(Clock::time_point now, Hold held) {
  // All that has come, not only the first key: the answers behind it are found too.
  while (!pending_.empty()) {
    std::string key;
    std::size_t length = 0;
    const Parse result = ParseOne(key, length);
    if (result == Parse::kIncomplete) {
      if (now < ResolvedAt(held) || !ready_.empty()) break;  // a key first, then the wait
      Resolve();
      continue;
    }
    pending_.erase(0, length);
    if (result == Parse::kKey) ready_.push_back(std::move(key));
    if (result == Parse::kKeyboardFlags) answers_.push_back(TerminalAnswer::kKeyboardFlags);
    if (result == Parse::kDeviceAttributes) {
      answers_.push_back(TerminalAnswer::kDeviceAttributes);
      held.reset();  // the last answer: an Esc from here on is a key
    }
  }
  if (ready_.empty()) return std::nullopt;
  std::string key = std::move(ready_.front());
  ready_.pop_front();
  return key;
}

void KeyDecoder::Resolve() {
  if (pending_[0] != kEsc) {
    // The start of one of the terminal's own key strings, cut off: the byte means what it
    // means alone. A cut-off UTF-8 character means nothing.
    std::string key;
    std::size_t length = 1;
    const Parse alone = ParseOne(key, length, false);
    if (alone == Parse::kKey) ready_.push_back(std::move(key));
    pending_.erase(0, alone == Parse::kIncomplete ? 1 : length);
    return;
  }
  if (pending_.size() == 1 || pending_[1] == kEsc) {
    // Esc, and whatever follows it is taken on its own.
    ready_.push_back(Char(pc::kEsc));
    pending_.erase(0, 1);
    return;
  }
  if (pending_.size() == 2) {  // Alt+[ or Alt+O, not the start of a sequence
    if (auto scan = AltScanCode(static_cast<unsigned char>(pending_[1]))) {
      ready_.push_back(Scan(*scan));
    }
  }
  pending_.clear();  // a cut-off sequence means nothing
}

KeyDecoder::Parse KeyDecoder::ParseOne(std::string& key, std::size_t& length, bool own) const {
  const auto b = static_cast<unsigned char>(pending_[0]);
  length = 1;
  // The terminal's own key strings first, the longest that the input begins with.
  if (own &&
      (ownFirstBytes_.test(b) || (b == kEsc && pending_.size() > 1 &&
                                  ownAfterEsc_.test(static_cast<unsigned char>(pending_[1]))))) {
    if (const Parse found = ParseOwn(key, length); found != Parse::kDrop) return found;
    length = 1;
  }
  if (b == kEsc) return ParseEscape(key, length);
  if (b == options_.erase || b == 0x08) {
    key = Char(pc::kBackspace);
  } else if (b == 0x7F) {
    key = Char(pc::kCtrlBackspace);  // where Backspace sends ^H
  } else if (b == 0x00) {
    key = Scan(pc::kCtrlAt);
  } else if (b < 0x80) {
    key = Char(b);
  } else if (!options_.utf8) {
    auto code = cp437::FromUnicode(b);
    if (!code) return Parse::kDrop;
    key = Char(*code);
  } else {
    const cp437::Decoded c = cp437::FromUtf8(pending_);
    if (c.incomplete) return Parse::kIncomplete;
    if (c.length == 0) return Parse::kDrop;
    length = c.length;
    const auto code = cp437::FromUnicode(c.code);
    if (!code) return Parse::kDrop;
    key = Char(*code);
  }
  return Parse::kKey;
}

KeyDecoder::Parse KeyDecoder::ParseEscape(std::string& key, std::size_t& length) const {
  if (pending_.size() == 1) return Parse::kIncomplete;
  const auto next = static_cast<unsigned char>(pending_[1]);
  if (next == '[' || next == 'O') return ParseSequence(pending_, key, length);
  if (next == kEsc) {
    // Terminals that send Alt as an Esc first do so for special keys too: ESC ESC [ 6 ~.
    if (pending_.size() == 2) return Parse::kIncomplete;
    if (pending_[2] == '[' || pending_[2] == 'O') {
      std::string plain;
      const Parse result = ParseSequence(std::string_view(pending_).substr(1), plain, length);
      ++length;
      if (IsAnswer(result)) {  // an Esc key before an answer: the Esc alone
        key = Char(pc::kEsc);
        length = 1;
        return Parse::kKey;
      }
      if (result == Parse::kKey) key = WithAlt(plain);
      return result;
    }
    key = Char(pc::kEsc);  // the first Esc stands alone
    length = 1;
    return Parse::kKey;
  }
  if (next >= 0x80) {      // Alt with a character the PC has no Alt code for
    if (!options_.utf8) {  // one byte, one Latin-1 character: that character alone
      length = 2;
      const auto code = cp437::FromUnicode(next);
      if (!code) return Parse::kDrop;
      key = Char(*code);
      return Parse::kKey;
    }
    length = 1 + (next >= 0xF0 ? 4 : next >= 0xE0 ? 3 : 2);
    return pending_.size() < length ? Parse::kIncomplete : Parse::kDrop;
  }
  length = 2;
  if (next == ' ') {
    key = Char(' ');
    return Parse::kKey;
  }
  auto scan = AltScanCode(next);
  if (!scan) return Parse::kDrop;
  key = Scan(*scan);
  return Parse::kKey;
}

KeyDecoder::Parse KeyDecoder::ParseSequence(std::string_view input, std::string& key,
                                            std::size_t& length) const {
  // The terminal's own strings and the common ones first, longest match.
  for (std::size_t size = std::min(input.size(), longestKey_); size >= 2; --size) {
    if (auto found = Lookup(input.substr(0, size))) {
      key = std::move(*found);
      length = size;
      return Parse::kKey;
    }
  }
  if (input.size() == 2 && Begins(input)) return Parse::kIncomplete;  // one of them, begun
  ControlSequence sequence;
  if (const Parse scanned = Tokenise(input, sequence, length); scanned != Parse::kKey) {
    return scanned;
  }
  return Dispatch(sequence, key);
}

}  // namespace morvel
