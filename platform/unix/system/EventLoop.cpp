#include "platform/unix/system/EventLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/unix/system/Signals.h"

namespace morvel {
namespace {

// A poll() timeout: the milliseconds left until `when`, rounded up; 0 once it has passed.
int MillisecondsUntil(std::optional<EventLoop::Clock::time_point> when) {
  if (!when) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*when - EventLoop::Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

}  // namespace

bool EventLoop::WaitForInput(std::optional<Clock::time_point> deadline, WhileWaiting signals) {
  for (;;) {
    pollfd fds[2] = {{in_, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, MillisecondsUntil(deadline));
    if (ready == 0) return false;
    if (ready < 0) {
      // EINTR: a signal, whose byte waits on the pipe. Anything else is the kernel short of
      // memory for now (the descriptors are the program's own): again after a moment.
      if (errno != EINTR) poll(nullptr, 0, 10);
      continue;
    }
    const bool input = fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL);
    if (fds[1].revents & POLLIN) {
      const std::vector<int> pending = signals::TakePending();
      if (signals == WhileWaiting::kAnswerSignals) {
        for (int signal : pending) {
          for (SignalListener* listener : listeners_) listener->OnSignal(signal);
        }
        return input;
      }
    }
    if (input) return true;
  }
}

}  // namespace morvel
