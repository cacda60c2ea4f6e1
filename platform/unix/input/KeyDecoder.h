#pragma once

#include <bitset>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// What a terminal answers to the program's questions, told apart from its keys.
enum class TerminalAnswer {
  kKeyboardFlags,     // CSI ? flags u: it has the progressive keyboard protocol
  kDeviceAttributes,  // CSI ? ... c: every terminal's, the last answer to come
};

// How long a lone Esc byte waits to be taken for the Esc key: ESCDELAY (milliseconds, digits
// alone between any blanks; above 10,000 taken as 10,000) where it is set and is such a number;
// else 100 ms over ssh, where sequences arrive split, and 25 ms everywhere else.
std::chrono::milliseconds EscWaitFor(const char* escDelay, bool overSsh);

// Turns the bytes a terminal sends into PC key strings. Pure: bytes and time in, keys out.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  // An Esc with nothing behind it for this long is the Esc key, not the start of a sequence.
  static constexpr std::chrono::milliseconds kEscDelay{25};
  // Over a remote login, long enough for a sequence that the link splits across reads.
  static constexpr std::chrono::milliseconds kRemoteEscDelay{100};
  static constexpr std::chrono::milliseconds kLongestEscDelay{10000};

  struct Options {
    std::chrono::milliseconds escDelay = kEscDelay;
    unsigned char erase = 0x7F;  // the terminal's VERASE: the Backspace key
    bool utf8 = true;            // else bytes above 0x7F are Latin-1
    // The terminal's own key strings, on top of the built-in ones.
    std::map<std::string, std::string, std::less<>> keyStrings;
  };

  explicit KeyDecoder(Options options);

  // Until when a lone Esc byte is held, not taken for the key, while the terminal's answer to
  // a question may still come: it may begin with that Esc, and an answer is never a key,
  // whatever the Esc delay. None: no answer is awaited. The keyboard protocol keeps it; the
  // device attributes answer, the last to come, ends it for the bytes behind it.
  using Hold = std::optional<Clock::time_point>;

  void Feed(std::string_view bytes, Clock::time_point now);
  void Inject(std::string key) { ready_.push_back(std::move(key)); }
  // The next key. Every answer whose bytes have come is found by then, the ones behind the key
  // too: a key that ends the program must not leave an answer unread.
  std::optional<std::string> Next(Clock::time_point now, Hold held = std::nullopt);
  // The terminal's answers found so far among the bytes, oldest first; they are no keys.
  std::optional<TerminalAnswer> NextAnswer();
  // When an incomplete sequence will be taken as it stands, if one is waiting.
  std::optional<Clock::time_point> Deadline(Hold held = std::nullopt) const;
  void Clear();

  // What the bytes at the start of the input are: a key, one of the terminal's answers,
  // nothing (dropped), or not yet known.
  enum class Parse { kKey, kKeyboardFlags, kDeviceAttributes, kDrop, kIncomplete };

 private:
  static bool IsAnswer(Parse parse) {
    return parse == Parse::kKeyboardFlags || parse == Parse::kDeviceAttributes;
  }
  // `own`: the terminal's own key strings first.
  Parse ParseOne(std::string& key, std::size_t& length, bool own = true) const;
  // One of the terminal's own key strings; kDrop where the input begins with none of them.
  Parse ParseOwn(std::string& key, std::size_t& length) const;
  Parse ParseEscape(std::string& key, std::size_t& length) const;
  Parse ParseSequence(std::string_view input, std::string& key, std::size_t& length) const;
  void Resolve();  // the Esc delay has passed
  // When what is pending is taken as it stands.
  Clock::time_point ResolvedAt(Hold held) const;

  Options options_;
  // The key whose sequence is `sequence`: the terminal's own, else the common one.
  std::optional<std::string> Lookup(std::string_view sequence) const;
  // Whether some key's sequence begins with `start`.
  bool Begins(std::string_view start) const;

  std::size_t longestKey_ = 0;
  // The bytes the terminal's own key strings begin with, and those after an Esc but [ and O.
  std::bitset<256> ownFirstBytes_, ownAfterEsc_;
  std::string pending_;
  Clock::time_point lastInput_{};
  std::deque<std::string> ready_;
  std::deque<TerminalAnswer> answers_;
};

}  // namespace morvel
