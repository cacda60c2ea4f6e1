// The key decoder, fed any bytes, split anywhere, at any times: every key it gives is a
// well-formed PC key string, it is never left holding bytes once the Esc delay (and any hold
// for the terminal's answers) has passed, and bytes that come within the delay of each other
// give the same keys and answers however they are split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unix/input/KeyDecoder.h"

namespace {

using morvel::KeyDecoder;
using Clock = KeyDecoder::Clock;
using namespace std::chrono_literals;

void ExpectWellFormed(const std::string& key) {
  // One character byte, or the byte 0 and a scan code.
  if (key.size() == 1) return;
  if (key.size() == 2 && key[0] == '\0') return;
  std::abort();
}

// Every key, and after them each answer as a letter, feeding `chunks` at the times given; then
// the delay passes. `held`: an answer is awaited, and a lone Esc held, until the device
// attributes come, as the keyboard protocol keeps it.
std::vector<std::string> Decode(KeyDecoder& decoder, const std::vector<std::string_view>& chunks,
                                const std::vector<Clock::duration>& gaps, KeyDecoder::Hold held) {
  std::vector<std::string> keys;
  std::string answers;
  const auto take = [&](Clock::time_point now) {
    for (;;) {
      const auto key = decoder.Next(now, held);
      while (auto answer = decoder.NextAnswer()) {
        answers += *answer == morvel::TerminalAnswer::kKeyboardFlags ? 'u' : 'c';
        if (*answer == morvel::TerminalAnswer::kDeviceAttributes) held.reset();
      }
      if (!key) return;
      keys.push_back(*key);
    }
  };
  Clock::time_point now{};
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    now += gaps[i];
    decoder.Feed(chunks[i], now);
    take(now);
  }
  now += 1s;
  take(now);
  if (decoder.Deadline(held)) std::abort();  // bytes left behind for ever
  for (const std::string& key : keys) ExpectWellFormed(key);
  keys.push_back(answers);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte chooses the options, the second how the rest is split.
  KeyDecoder::Options options;
  options.utf8 = data[0] & 1;
  options.erase = data[0] & 2 ? 0x08 : 0x7F;
  if (data[0] & 4) options.keyStrings["\x1bK"] = std::string{'\0', 81};
  if (data[0] & 8) options.keyStrings["\x1b[G"] = std::string{'\0', 76};
  if (data[0] & 16) options.escDelay = KeyDecoder::kRemoteEscDelay;
  // An answer awaited: a lone Esc is held back for the first 500 ms.
  const bool held = data[0] & 32;
  const unsigned splitting = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  const KeyDecoder::Hold hold = held ? KeyDecoder::Hold(Clock::time_point{} + 500ms) : std::nullopt;
  KeyDecoder whole(options);
  const std::vector<std::string> once = Decode(whole, {bytes}, {Clock::duration{}}, hold);

  // The same bytes in pieces of 1 to 8 bytes, each within the delay of the one before.
  std::vector<std::string_view> pieces;
  std::vector<Clock::duration> within;
  for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
    const std::size_t length =
        std::min<std::size_t>(bytes.size() - at, 1 + (splitting >> (n % 3)) % 8);
    pieces.push_back(bytes.substr(at, length));
    within.push_back(std::chrono::milliseconds((splitting + n) % options.escDelay.count()));
    at += length;
  }
  KeyDecoder split(options);
  if (Decode(split, pieces, within, hold) != once) std::abort();

  // And with gaps longer than the delay: the keys may differ, but they stay well-formed.
  std::vector<Clock::duration> apart(within.size(), 150ms);
  KeyDecoder slow(options);
  Decode(slow, pieces, apart, std::nullopt);
  return 0;
}
