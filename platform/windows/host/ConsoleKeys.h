#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/windows/console/Console.h"
#include "platform/windows/console/ConsolePresenter.h"
#include "platform/windows/console/Windows.h"
#include "runtime/Keyboard.h"

namespace morvel {

// The keys typed on the console, as PC key strings; Ctrl+Break among them, from the console's
// control handler. A change of the buffer's size draws everything again.
class ConsoleKeys : public KeyPort {
 public:
  ConsoleKeys(HANDLE in, Console& console, ConsolePresenter& presenter);
  ~ConsoleKeys() override;
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  void Start() override;
  std::optional<std::string> TakeKey() override;
  // Shows what changed first, then sleeps in the kernel until an input event or Ctrl+Break.
  void WaitForKey() override;
  void AwaitAnyKey() override;

  // Draws what changed; a console that has gone ends the program.
  void Show();

 private:
  void ReadWaiting();

  HANDLE in_;
  Console& console_;
  ConsolePresenter& presenter_;
  std::deque<std::string> keys_;
};

}  // namespace morvel
