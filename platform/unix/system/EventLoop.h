#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace morvel {

// Notified of a signal that the program handles in its own time.
class SignalListener {
 public:
  virtual ~SignalListener() = default;
  virtual void OnSignal(int signal) = 0;
};

// The one place the program sleeps: until standard input has bytes, a deadline passes or a
// signal comes; blocked in the kernel meanwhile.
class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  enum class WhileWaiting { kAnswerSignals, kDropSignals };

  explicit EventLoop(int in) : in_(in) {}
  void Listen(SignalListener& listener) { listeners_.push_back(&listener); }

  // Waits until standard input can be read (true: at once, its end and its errors too), or
  // `deadline` passes, or a signal has been answered (false). kDropSignals: signals that come
  // are taken and dropped, and the wait goes on.
  bool WaitForInput(std::optional<Clock::time_point> deadline,
                    WhileWaiting signals = WhileWaiting::kAnswerSignals);

 private:
  int in_;
  std::vector<SignalListener*> listeners_;
};

}  // namespace morvel
