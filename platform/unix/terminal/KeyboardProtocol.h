#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace morvel {

// The progressive keyboard protocol (kitty's; foot, WezTerm and others have it too). In it the
// Esc key comes as a sequence of its own, so a lone Esc byte need not be waited for. The
// terminal is asked with the screen's set-up; where it answers that it has the protocol, the
// program pushes "disambiguate" and pops it before the screen is left. Pure: time comes in.
class KeyboardProtocol {
 public:
  using Clock = std::chrono::steady_clock;
  // The flags in force, then the primary device attributes, which every terminal answers: the
  // second answer alone says the terminal has no such protocol.
  static constexpr std::string_view kQuery = "\x1b[?u\x1b[c";
  // Flag 1 alone: never key releases, whose reports would reach the shell after the end.
  static constexpr std::string_view kPush = "\x1b[>1u";
  static constexpr std::string_view kPop = "\x1b[<u";
  // How long a lone Esc is held back after the query: it may be the start of an answer.
  static constexpr std::chrono::milliseconds kAnswerWait{500};

  explicit KeyboardProtocol(bool asks = false) : asks_(asks) {}

  // The query, sent at `now` with the screen's set-up; "" where the terminal is not asked.
  std::string_view Ask(Clock::time_point now) {
    if (!asks_) return {};
    awaited_ = true;
    pushed_ = false;
    askedAt_ = now;
    return kQuery;
  }
  // The terminal answered with its flags: it has the protocol. The push to send, once an answer is
  // awaited; "" for an answer nobody asked for.
  std::string_view FlagsAnswered() {
    if (!awaited_ || pushed_) return {};
    pushed_ = true;
    return kPush;
  }
  // The device attributes: the last answer to the query.
  void AttributesAnswered() { awaited_ = false; }
  // An answer to the query is still to come.
  bool Awaited() const { return awaited_; }
  // The program's flags are pushed: giving back pops them.
  bool Pushed() const { return pushed_; }
  // Until when a lone Esc byte may still be the start of an answer; none once it has come.
  std::optional<Clock::time_point> EscHeldUntil() const {
    if (!awaited_) return std::nullopt;
    return askedAt_ + kAnswerWait;
  }
  // The terminal restored: popped, and nothing awaited any more.
  void GivenBack() {
    awaited_ = false;
    pushed_ = false;
  }

 private:
  bool asks_;
  bool awaited_ = false;
  bool pushed_ = false;
  Clock::time_point askedAt_{};
};

}  // namespace morvel
