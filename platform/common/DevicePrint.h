#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "platform/common/PrintFailures.h"

namespace morvel {

// What a printer device's port keeps of the print under way, alike on every platform: its
// deadlines, its failures, and whether it has written on the screen the viewer draws on (a
// device that is the viewer's own terminal or console), which then has its page drawn again.
class DevicePrint {
 public:
  DevicePrint(PrintFailures* failures, std::string name, std::chrono::milliseconds byteDeadline,
              std::chrono::milliseconds printDeadline, std::function<void()> drawnOver)
      : deadlines_(byteDeadline, printDeadline),
        failures_(failures, std::move(name)),
        drawnOver_(std::move(drawnOver)) {}

  PrintDeadlines& Deadlines() { return deadlines_; }
  PortFailures& Failures() { return failures_; }
  // The device now open is the viewer's own screen, or not.
  void SetOnScreen(bool onScreen) { onScreen_ = onScreen; }
  bool OnScreen() const { return onScreen_; }
  // The device took a byte.
  void ByteTaken() { wroteOnScreen_ = onScreen_; }
  // The print has ended: whole (0) or cut short by error `error`.
  void End(int error) {
    deadlines_.PrintEnded();
    if (wroteOnScreen_ && drawnOver_) drawnOver_();
    wroteOnScreen_ = false;
    failures_.PrintEnded(error);
  }

 private:
  PrintDeadlines deadlines_;
  PortFailures failures_;
  std::function<void()> drawnOver_;
  bool onScreen_ = false;
  bool wroteOnScreen_ = false;
};

}  // namespace morvel
