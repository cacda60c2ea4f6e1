#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/unix/input/KeyDecoder.h"
#include "runtime/PcKeys.h"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;

using pc::Scan;
std::string Char(int code) { return std::string(1, static_cast<char>(code)); }

// All the keys that `bytes` give once the Esc delay has passed.
std::vector<std::string> Decode(std::string_view bytes, KeyDecoder::Options options = {}) {
  KeyDecoder decoder(std::move(options));
  const Clock::time_point start{};
  decoder.Feed(bytes, start);
  std::vector<std::string> keys;
  while (auto key = decoder.Next(start + 1s)) keys.push_back(*key);
  return keys;
}

// The sequences and bytes terminals send, each with what a PC keyboard gives for the same key:
// xterm's; urxvt's and mlterm's keypad in application mode with NumLock off; Alt as an Esc
// before the key (urxvt, mlterm, st, xterm with metaSendsEscape); rxvt's $ for Shift, ^ for
// Ctrl, @ for both, Shift+arrow as CSI a..d and Ctrl+arrow as SS3 a..d; single bytes.
TEST(KeyDecoderTest, EachSequenceGivesThePcKey) {
  const struct {
    const char* what;
    std::string bytes;
    std::string key;
  } cases[] = {
      {"xterm", "\x1b[A", Scan(72)},
      {"xterm", "\x1bOB", Scan(80)},
      {"xterm", "\x1b[C", Scan(77)},
      {"xterm", "\x1bOD", Scan(75)},
      {"xterm", "\x1b[H", Scan(71)},
      {"xterm", "\x1bOH", Scan(71)},
      {"xterm", "\x1b[1~", Scan(71)},
      {"xterm", "\x1b[7~", Scan(71)},
      {"xterm", "\x1b[F", Scan(79)},
      {"xterm", "\x1bOF", Scan(79)},
      {"xterm", "\x1b[4~", Scan(79)},
      {"xterm", "\x1b[8~", Scan(79)},
      {"xterm", "\x1b[5~", Scan(73)},
      {"xterm", "\x1b[6~", Scan(81)},
      {"xterm", "\x1b[3~", Scan(83)},
      {"xterm", "\x1b[2~", Scan(82)},
      {"xterm", "\x1bOP", Scan(59)},
      {"xterm", "\x1bOS", Scan(62)},
      {"xterm", "\x1b[15~", Scan(63)},
      {"xterm", "\x1b[21~", Scan(68)},
      {"xterm", "\x1b[23~", Scan(133)},
      {"xterm", "\x1b[24~", Scan(134)},
      {"xterm", "\x1b[[A", Scan(59)},
      {"xterm", "\x1b[[E", Scan(63)},
      {"xterm", "\x1b[1;5D", Scan(115)},
      {"xterm", "\x1b[1;5C", Scan(116)},
      {"xterm", "\x1b[1;5F", Scan(117)},
      {"xterm", "\x1b[6;5~", Scan(118)},
      {"xterm", "\x1b[1;5H", Scan(119)},
      {"xterm", "\x1b[1;2A", Scan(72)},
      {"xterm", "\x1b[5;3~", Scan(153)},
      {"xterm", "\x1b[1;2P", Scan(84)},
      {"xterm", "\x1b[15;5~", Scan(98)},
      {"xterm", "\x1bOM", Char(13)},
      {"xterm", "\x1b[Z", Scan(15)},
      {"xterm", "\x1b[127;5u", Char(127)},
      {"xterm", "\x1b[27;5;127~", Char(127)},
      {"urxvt keypad", "\x1bOp", Scan(82)},
      {"urxvt keypad", "\x1bOq", Scan(79)},
      {"urxvt keypad", "\x1bOr", Scan(80)},
      {"urxvt keypad", "\x1bOs", Scan(81)},
      {"urxvt keypad", "\x1bOt", Scan(75)},
      {"urxvt keypad", "\x1bOv", Scan(77)},
      {"urxvt keypad", "\x1bOw", Scan(71)},
      {"urxvt keypad", "\x1bOx", Scan(72)},
      {"urxvt keypad", "\x1bOy", Scan(73)},
      {"urxvt keypad", "\x1bOn", Scan(83)},
      {"urxvt keypad", "\x1bOM", Char(13)},
      {"urxvt keypad", "\x1bOA", Scan(72)},
      {"urxvt keypad", "\x1bOk", Char('+')},
      {"urxvt keypad", "\x1bOm", Char('-')},
      {"Alt behind Esc", "\x1b\x1b[6~", Scan(161)},
      {"Alt behind Esc", "\x1b\x1bOA", Scan(152)},
      {"Alt behind Esc", "\x1b\x1bOP", Scan(104)},
      {"Alt behind Esc", "\x1b\x1b[A", Scan(152)},
      {"Alt behind Esc", "\x1b\x1b[5~", Scan(153)},
      {"Alt behind Esc", "\x1b\x1b[24~", Scan(140)},
      {"Alt behind Esc", "\x1b\x1bOs", Scan(161)},
      {"Alt behind Esc", "\x1b\x1b[1;5D", Scan(155)},
      {"rxvt", "\x1b[6$", Scan(81)},
      {"rxvt", "\x1b[7$", Scan(71)},
      {"rxvt", "\x1b[5^", Scan(132)},
      {"rxvt", "\x1b[6^", Scan(118)},
      {"rxvt", "\x1b[7^", Scan(119)},
      {"rxvt", "\x1b[8^", Scan(117)},
      {"rxvt", "\x1b[3$", Scan(83)},
      {"rxvt", "\x1b[2^", Scan(146)},
      {"rxvt", "\x1b[6@", Scan(118)},
      {"rxvt", "\x1b[11^", Scan(94)},
      {"rxvt", "\x1b[a", Scan(72)},
      {"rxvt", "\x1bOd", Scan(115)},
      {"rxvt", "\x1bOc", Scan(116)},
      {"one byte: the erase character is Backspace", "\x7f", Char(8)},
      {"one byte", "\x08", Char(8)},
      {"one byte", "\r", Char(13)},
      {"one byte", " ", Char(32)},
      {"one byte", "p", Char(112)},
      {"one byte", "P", Char(80)},
      {"one byte", "\x03", Char(3)},
      {"one byte", "\t", Char(9)},
      {"one byte", std::string(1, '\0'), Scan(3)},
      {"one byte: é is in code page 437", "\xc3\xa9", Char(0x82)},
      {"one byte", "\xe2\x86\x91", Char(24)},
      {"Alt as Esc first", "\x1bq", Scan(16)},
      {"Alt as Esc first", "\x1bP", Scan(25)},
      {"Alt as Esc first",
       "\x1b"
       "a",
       Scan(30)},
      {"Alt as Esc first", "\x1bm", Scan(50)},
      {"Alt as Esc first",
       "\x1b"
       "1",
       Scan(120)},
      {"Alt as Esc first",
       "\x1b"
       "0",
       Scan(129)},
      {"Alt as Esc first", "\x1b=", Scan(131)},
      {"Alt as Esc first", "\x1b\x7f", Scan(14)},
      {"Alt as Esc first", "\x1b\r", Scan(28)},
      {"Alt as Esc first", "\x1b!", Scan(120)},
      {"Alt as Esc first", "\x1b[", Scan(26)},
      {"Alt as Esc first", "\x1bO", Scan(24)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes), std::vector<std::string>{c.key})
        << c.what << ": " << testing::PrintToString(c.bytes);
  }
  // Malformed UTF-8 is no key: an overlong é, a surrogate, a stray continuation byte.
  for (const std::string bytes : {"\xe0\x83\xa9", "\xc1\xa9", "\xed\xa0\x80", "\xa9"}) {
    EXPECT_TRUE(Decode(bytes).empty()) << testing::PrintToString(bytes);
  }
  // Keypad 5 with NumLock off is no key on a PC.
  EXPECT_TRUE(Decode("\x1bOu").empty());
}

TEST(KeyDecoderTest, AnEscBeforeAnythingElseStandsAlone) {
  EXPECT_EQ(Decode("\x1b\x1bx"), (std::vector<std::string>{Char(27), Scan(45)}));
  EXPECT_EQ(Decode("\x1b\x1b["), (std::vector<std::string>{Char(27), Scan(26)}));
}

TEST(KeyDecoderTest, KeysWithoutAPcKeyAreDropped) {
  for (const char* bytes : {"\xe2\x82\xac", "\x1b[99~", "\xff", "\x1b\x01"}) {
    EXPECT_TRUE(Decode(bytes).empty()) << testing::PrintToString(bytes);
  }
  // What follows a dropped sequence still comes through.
  EXPECT_EQ(Decode("\x1b[200~x"), std::vector<std::string>{"x"});
}

TEST(KeyDecoderTest, ALoneEscIsTheEscKeyOnlyOnceTheDelayHasPassed) {
  KeyDecoder decoder({});
  const Clock::time_point start{};
  decoder.Feed("\x1b", start);
  EXPECT_FALSE(decoder.Next(start + 10ms));
  ASSERT_TRUE(decoder.Deadline());
  EXPECT_EQ(*decoder.Deadline(), start + KeyDecoder::kEscDelay);
  EXPECT_EQ(decoder.Next(start + KeyDecoder::kEscDelay), Char(27));
  EXPECT_FALSE(decoder.Deadline());
}

TEST(KeyDecoderTest, ASequenceSplitAcrossReadsIsOneKey) {
  // A slow link (ssh): the rest of the sequence comes 50 ms later, within its Esc delay.
  KeyDecoder::Options slowLink;
  slowLink.escDelay = KeyDecoder::kRemoteEscDelay;
  const struct {
    const char* first;
    const char* rest;
    std::string key;
  } cases[] = {
      {"\x1b", "[6~", Scan(81)}, {"\x1b[", "6~", Scan(81)}, {"\x1b\x1b", "[6~", Scan(161)}};
  for (const auto& c : cases) {
    KeyDecoder decoder(slowLink);
    const Clock::time_point start{};
    decoder.Feed(c.first, start);
    EXPECT_FALSE(decoder.Next(start + 50ms));
    decoder.Feed(c.rest, start + 50ms);
    EXPECT_EQ(decoder.Next(start + 50ms), c.key) << testing::PrintToString(c.first);
  }
}

TEST(KeyDecoderTest, TheEscDelayIsTheOneGiven) {
  KeyDecoder::Options options;
  options.escDelay = 300ms;
  KeyDecoder decoder(options);
  const Clock::time_point start{};
  decoder.Feed("\x1b", start);
  EXPECT_FALSE(decoder.Next(start + 250ms));
  EXPECT_EQ(decoder.Deadline(), start + 300ms);
  decoder.Feed("[5~", start + 250ms);
  EXPECT_EQ(decoder.Next(start + 250ms), Scan(73));
  decoder.Feed("\x1b", start + 1s);
  EXPECT_EQ(decoder.Next(start + 1300ms), Char(27));
}

TEST(KeyDecoderTest, EscThenEscAndTypeAheadComeOutInOrder) {
  EXPECT_EQ(Decode("\x1b\x1b"), (std::vector<std::string>{Char(27), Char(27)}));
  EXPECT_EQ(Decode("    "), std::vector<std::string>(4, " "));
  EXPECT_EQ(Decode("\x1b[6~ \x1b[5~\x1b"),
            (std::vector<std::string>{Scan(81), " ", Scan(73), Char(27)}));
}

TEST(KeyDecoderTest, TheTerminalsOwnKeyStringsAndEraseCharacter) {
  KeyDecoder::Options options;
  options.erase = 0x08;
  options.keyStrings["\x1b[G"] = Scan(76);
  options.keyStrings["\x1b[5^"] = Scan(132);
  EXPECT_EQ(Decode("\x1b[G", options), std::vector<std::string>{Scan(76)});
  EXPECT_EQ(Decode("\x1b[5^", options), std::vector<std::string>{Scan(132)});
  // With ^H as the erase character, the DEL byte is Ctrl+Backspace.
  EXPECT_EQ(Decode("\x08\x7f", options), (std::vector<std::string>{Char(8), Char(127)}));
}

// Terminals whose keys are Esc and a letter, or one control byte (hpterm, the Wyse and
// TeleVideo terminals, Heathkit): their own strings win over Alt and the control characters.
TEST(KeyDecoderTest, TheTerminalsOwnKeyStringsInEveryForm) {
  KeyDecoder::Options options;
  options.keyStrings["\x1bU"] = Scan(pc::kPgDn);  // hpterm
  options.keyStrings["\x1bh"] = Scan(pc::kHome);
  options.keyStrings["\x1bK"] = Scan(pc::kPgDn);  // wy50
  options.keyStrings["\x1e"] = Scan(pc::kHome);   // wy50: ^^
  options.keyStrings["\x0b"] = Scan(pc::kUp);     // adm3a: ^K
  options.keyStrings["\x1bOw"] = Scan(pc::kF1);   // the longest match, over the keypad's
  const struct {
    const char* bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"\x1bU", {Scan(pc::kPgDn)}},
      {"\x1bh", {Scan(pc::kHome)}},
      {"\x1bK\x1e", {Scan(pc::kPgDn), Scan(pc::kHome)}},
      {"\x0b x", {Scan(pc::kUp), Char(' '), Char('x')}},
      {"\x1bOw", {Scan(pc::kF1)}},
      {"\x1bu", {Scan(22)}},  // not the terminal's: Alt+U as before
      {"\x1b[6~", {Scan(pc::kPgDn)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes, options), c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, BytesAboveAsciiAreLatin1OutsideUtf8) {
  KeyDecoder::Options options;
  options.utf8 = false;
  EXPECT_EQ(Decode("\xe9", options), std::vector<std::string>{Char(0x82)});
  // Alt with such a byte is that character (the PC has no Alt form of it); what follows stays.
  EXPECT_EQ(Decode("\x1b\xe9x", options), (std::vector<std::string>{Char(0x82), Char('x')}));
  EXPECT_EQ(Decode("\x1b\xff", options), (std::vector<std::string>{Char(0x98)}));
}

// All the answers and keys that `bytes` give, at once.
struct Decoded {
  std::vector<TerminalAnswer> answers;
  std::vector<std::string> keys;
};
Decoded DecodeNow(std::string_view bytes) {
  KeyDecoder decoder({});
  const Clock::time_point start{};
  decoder.Feed(bytes, start);
  Decoded out;
  while (auto key = decoder.Next(start)) out.keys.push_back(*key);
  while (auto answer = decoder.NextAnswer()) out.answers.push_back(*answer);
  return out;
}

TEST(KeyDecoderTest, TheTerminalsAnswersAreNoKeys) {
  constexpr auto kFlags = TerminalAnswer::kKeyboardFlags;
  constexpr auto kAttributes = TerminalAnswer::kDeviceAttributes;
  const struct {
    const char* bytes;
    std::vector<TerminalAnswer> answers;
    std::vector<std::string> keys;
  } cases[] = {
      {"\x1b[?0u\x1b[?62;22c", {kFlags, kAttributes}, {}},  // kitty, foot
      {"\x1b[?1u", {kFlags}, {}},
      {"\x1b[?1;2c", {kAttributes}, {}},  // a VT100's
      {"\x1b[?6c", {kAttributes}, {}},    // the Linux console's
      // xterm's list of attributes, longer than any key's sequence.
      {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", {kAttributes}, {}},
      // Among keys typed meanwhile, which keep their order.
      {"\x1b[6~\x1b[?0u \x1b[?65;1c\x1b[5~", {kFlags, kAttributes}, {Scan(81), " ", Scan(73)}},
      {"p\x1b[?62c", {kAttributes}, {"p"}},
      // Other answers and reports are no keys either, nor the question echoed.
      {"\x1b[?1;2$y", {}, {}},
      {"\x1b[?u", {}, {}},
  };
  for (const auto& c : cases) {
    const Decoded decoded = DecodeNow(c.bytes);
    EXPECT_EQ(decoded.answers, c.answers) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.keys, c.keys) << testing::PrintToString(c.bytes);
  }
  // An answer split across reads is one answer.
  KeyDecoder decoder({});
  const Clock::time_point start{};
  decoder.Feed("\x1b", start);
  decoder.Feed("[?64;1;2", start + 2ms);
  EXPECT_FALSE(decoder.Next(start + 5ms));
  decoder.Feed(";22c", start + 6ms);
  EXPECT_FALSE(decoder.Next(start + 6ms));
  EXPECT_EQ(decoder.NextAnswer(), kAttributes);
  EXPECT_FALSE(decoder.NextAnswer());
}

// In the progressive keyboard protocol's "disambiguate" mode, the keys it reports as CSI u,
// with what a PC keyboard gives for each.
TEST(KeyDecoderTest, TheKeyboardProtocolsKeysGiveThePcKeys) {
  const struct {
    const char* what;
    const char* bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"Esc", "\x1b[27u", {Char(27)}},
      {"Ctrl+Esc", "\x1b[27;5u", {Char(27)}},
      {"Shift+Tab", "\x1b[9;2u", {Scan(15)}},
      {"Ctrl+A", "\x1b[97;5u", {Char(1)}},
      {"Ctrl+Shift+P", "\x1b[112;6u", {Char(16)}},
      {"Ctrl+C", "\x1b[99;5u", {Char(3)}},
      {"Alt+P", "\x1b[112;3u", {Scan(25)}},
      {"Alt+1", "\x1b[49;3u", {Scan(120)}},
      {"Ctrl+Alt+X", "\x1b[120;7u", {Scan(45)}},
      {"Ctrl+2", "\x1b[50;5u", {Scan(3)}},
      {"Ctrl+6", "\x1b[54;5u", {Char(0x1E)}},
      {"Ctrl+[", "\x1b[91;5u", {Char(0x1B)}},
      {"Ctrl+Enter", "\x1b[13;5u", {Char(13)}},
      {"Alt+Enter", "\x1b[13;3u", {Scan(28)}},
      {"Alt+Backspace", "\x1b[127;3u", {Scan(14)}},
      {"Ctrl+Backspace", "\x1b[127;5u", {Char(127)}},
      {"Ctrl+PgDn", "\x1b[6;5~", {Scan(118)}},
      {"Alt+Up", "\x1b[1;3A", {Scan(152)}},
      // Caps Lock (64) and Num Lock (128) change nothing.
      {"Alt+P, Caps Lock on", "\x1b[112;67u", {Scan(25)}},
      {"Ctrl+A, Num Lock on", "\x1b[97;133u", {Char(1)}},
      {"Esc, both locks on", "\x1b[27;193u", {Char(27)}},
      // Lock and modifier keys, media keys, F13 and on: no PC key.
      {"Caps Lock", "\x1b[57358u", {}},
      {"F13", "\x1b[57376u", {}},
      {"Play", "\x1b[57428u", {}},
      {"Left Shift", "\x1b[57441;2u", {}},
      {"Ctrl+1", "\x1b[49;5u", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeNow(c.bytes).keys, c.keys) << c.what << ": " << testing::PrintToString(c.bytes);
  }
}

// The keypad's own codes, as NumLock gives them: on, its characters; off, the PC's keys.
TEST(KeyDecoderTest, TheKeyboardProtocolsKeypad) {
  const struct {
    int code;
    std::string key;
  } cases[] = {
      {57399, "0"},      {57400, "1"},      {57404, "5"},      {57408, "9"},      {57409, "."},
      {57410, "/"},      {57411, "*"},      {57412, "-"},      {57413, "+"},      {57414, Char(13)},
      {57415, "="},      {57416, ","},      {57417, Scan(75)}, {57418, Scan(77)}, {57419, Scan(72)},
      {57420, Scan(80)}, {57421, Scan(73)}, {57422, Scan(81)}, {57423, Scan(71)}, {57424, Scan(79)},
      {57425, Scan(82)}, {57426, Scan(83)},
  };
  for (const auto& c : cases) {
    const std::string bytes = "\x1b[" + std::to_string(c.code) + "u";
    EXPECT_EQ(DecodeNow(bytes).keys, std::vector<std::string>{c.key}) << c.code;
  }
  // Keypad 5 with NumLock off is no key on a PC.
  EXPECT_TRUE(DecodeNow("\x1b[57427u").keys.empty());
  // With Ctrl, the cursor keys are the PC's Ctrl forms; the keypad's Enter with Alt is Alt+Enter.
  EXPECT_EQ(DecodeNow("\x1b[57422;5u").keys, std::vector<std::string>{Scan(118)});
  EXPECT_EQ(DecodeNow("\x1b[57423;5u").keys, std::vector<std::string>{Scan(119)});
  EXPECT_EQ(DecodeNow("\x1b[57414;3u").keys, std::vector<std::string>{Scan(28)});
}

TEST(KeyDecoderTest, ESCDELAYWhereItIsValidElseTheShortWait) {
  const struct {
    const char* escDelay;
    bool overSsh;
    std::chrono::milliseconds delay;
  } cases[] = {
      {nullptr, false, 25ms},
      {"", false, 25ms},
      {nullptr, true, 100ms},
      {"", true, 100ms},
      {"5000", false, 5000ms},
      {"5", true, 5ms},
      {"0", false, 0ms},
      {"20000", false, 10000ms},
      {"99999999999999999999999", false, 10000ms},  // however many digits
      {" 300", false, 300ms},                       // blanks around the digits, either side
      {"300 ", false, 300ms},
      {"-5", false, 25ms},
      {"+300", false, 25ms},
      {"12ms", true, 100ms},
      {"abc", false, 25ms},
      {" ", true, 100ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscWaitFor(c.escDelay, c.overSsh), c.delay)
        << (c.escDelay ? c.escDelay : "unset") << " " << c.overSsh;
  }
}

// When a lone Esc byte, typed at 100 ms, is taken for the Esc key: after the Esc delay; not
// before the hold while the terminal's answer is awaited (until 500 ms), whatever delay the
// user set; at once in the keyboard protocol, where Esc is CSI 27 u.
TEST(KeyDecoderTest, TheWaitForALoneEscFollowsTheMode) {
  const Clock::time_point start{};
  const struct {
    const char* mode;
    const char* esc;
    std::chrono::milliseconds escDelay;
    std::optional<Clock::time_point> heldUntil;
    Clock::time_point escAt;
  } cases[] = {
      {"not asked", "\x1b", 25ms, std::nullopt, start + 125ms},
      {"over ssh", "\x1b", 100ms, std::nullopt, start + 200ms},
      {"answer awaited", "\x1b", 25ms, start + 500ms, start + 500ms},
      {"answer awaited, ESCDELAY=5", "\x1b", 5ms, start + 500ms, start + 500ms},
      {"answer awaited, ESCDELAY=3000", "\x1b", 3000ms, start + 500ms, start + 3100ms},
      {"hold over before the Esc", "\x1b", 25ms, start + 50ms, start + 125ms},
      {"keyboard protocol", "\x1b[27u", 5000ms, std::nullopt, start + 100ms},
  };
  for (const auto& c : cases) {
    KeyDecoder::Options options;
    options.escDelay = c.escDelay;
    KeyDecoder decoder(options);
    decoder.Feed(c.esc, start + 100ms);
    if (c.escAt > start + 100ms) {  // a lone Esc: nothing before its time, and told when
      EXPECT_FALSE(decoder.Next(c.escAt - 1ms, c.heldUntil)) << c.mode;
      EXPECT_EQ(decoder.Deadline(c.heldUntil), c.escAt) << c.mode;
    }
    EXPECT_EQ(decoder.Next(c.escAt, c.heldUntil), Char(27)) << c.mode;
  }
  // The device attributes answer, the last to come, ends the hold for the bytes behind it; the
  // caller holds no more from then on.
  KeyDecoder decoder({});
  decoder.Feed("\x1b[?1;2c\x1b", start + 100ms);
  EXPECT_FALSE(decoder.Next(start + 110ms, start + 500ms));
  EXPECT_EQ(decoder.NextAnswer(), TerminalAnswer::kDeviceAttributes);
  EXPECT_EQ(decoder.Deadline(), start + 125ms);
  EXPECT_EQ(decoder.Next(start + 125ms), Char(27));
  // Within one call too: an Esc behind the answer waits for its own delay alone.
  KeyDecoder behind({});
  behind.Feed("\x1b[?1;2c\x1b", start + 100ms);
  EXPECT_EQ(behind.Next(start + 125ms, start + 500ms), Char(27));
}

// An answer that the link splits, its parts further apart than ESCDELAY, is still an answer
// while it is awaited: its Esc is no key.
TEST(KeyDecoderTest, ASplitAnswerIsNoKeyWhateverTheEscDelay) {
  const Clock::time_point start{};
  KeyDecoder::Options options;
  options.escDelay = 0ms;
  KeyDecoder decoder(options);
  const KeyDecoder::Hold held = start + 500ms;
  decoder.Feed("\x1b", start + 100ms);
  EXPECT_FALSE(decoder.Next(start + 115ms, held));
  decoder.Feed("[?0u\x1b", start + 115ms);
  EXPECT_FALSE(decoder.Next(start + 130ms, held));
  decoder.Feed("[?62;22c", start + 130ms);
  EXPECT_FALSE(decoder.Next(start + 130ms, held));
  EXPECT_EQ(decoder.NextAnswer(), TerminalAnswer::kKeyboardFlags);
  EXPECT_EQ(decoder.NextAnswer(), TerminalAnswer::kDeviceAttributes);
}

// The answers that came behind a key are found with it: a key that ends the program leaves no
// answer unread.
TEST(KeyDecoderTest, TheAnswersBehindAKeyAreFoundWithIt) {
  const Clock::time_point start{};
  KeyDecoder decoder({});
  decoder.Feed("\x1b", start + 10ms);
  decoder.Feed("\x1b[?0u\x1b[?62;22c", start + 60ms);  // Esc typed before the answers came
  EXPECT_EQ(decoder.Next(start + 60ms, start + 500ms), Char(27));
  EXPECT_EQ(decoder.NextAnswer(), TerminalAnswer::kKeyboardFlags);
  EXPECT_EQ(decoder.NextAnswer(), TerminalAnswer::kDeviceAttributes);
  EXPECT_FALSE(decoder.Next(start + 60ms));
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

TEST(KeyDecoderTest, AnyByteStreamGivesOnlyWellFormedKeyStrings) {
  std::mt19937 random(1221);
  KeyDecoder decoder({});
  Clock::time_point now{};
  std::size_t keys = 0;
  for (int chunk = 0; chunk < 20000; ++chunk) {
    std::string bytes(random() % 8, '\0');
    // Mostly Esc, brackets, digits and letters, so that sequences start and break off often.
    static constexpr std::string_view kAlphabet = "\x1b\x1b[O;~0123456789ABHPu\x7f\xc3\xa9\xe2";
    for (char& c : bytes) {
      c = random() % 4 ? kAlphabet[random() % kAlphabet.size()] : static_cast<char>(random());
    }
    decoder.Feed(bytes, now);
    now += std::chrono::milliseconds(random() % 40);
    while (auto key = decoder.Next(now)) {
      ++keys;
      ASSERT_TRUE(key->size() == 1 || (key->size() == 2 && (*key)[0] == '\0'))
          << testing::PrintToString(*key);
    }
  }
  now += std::chrono::seconds(1);
  while (decoder.Next(now)) ++keys;
  EXPECT_FALSE(decoder.Deadline());  // nothing is left hanging
  EXPECT_GT(keys, 1000u);
}

}  // namespace
}  // namespace morvel
