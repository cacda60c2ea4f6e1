#include "platform/windows/host/ConsoleKeys.h"

#include <atomic>

#include "platform/windows/input/ConsoleKeyDecoder.h"
#include "runtime/PcKeys.h"
#include "runtime/RunTime.h"

namespace morvel {
namespace {

// Between the console's control handler, in a thread of its own, and the keys.
std::atomic<bool> breakKeysTaken{false};
std::atomic<int> breaksPending{0};
HANDLE breakEvent = nullptr;  // set by a Ctrl+Break; made before the handler is installed

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (breakKeysTaken) {
        if (event == CTRL_BREAK_EVENT) {
          ++breaksPending;
          // The event only wakes a waiter and resets itself; the count carries the keys, so two
          // breaks before a wait still become two.
          SetEvent(breakEvent);
        }
        return TRUE;
      }
      Console::GiveBackFromHandler();
      return FALSE;  // the default: the process ends
    default:         // the window closed, the user logging off, the system shutting down
      Console::GiveBackFromHandler();
      return FALSE;
  }
}

}  // namespace

ConsoleKeys::ConsoleKeys(HANDLE in, Console& console, ConsolePresenter& presenter)
    : in_(in), console_(console), presenter_(presenter) {
  if (breakEvent == nullptr) breakEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

ConsoleKeys::~ConsoleKeys() { SetConsoleCtrlHandler(OnControl, FALSE); }

void ConsoleKeys::Start() {
  // Without processed input Ctrl+C arrives as a key record, but Ctrl+Break still goes to the
  // handler, which needs the flag to make it a key.
  console_.TakeBreakKeys();
  breakKeysTaken = true;
}

void ConsoleKeys::Show() {
  presenter_.DrawFrame();
  if (console_.Broken()) EndProgram();
}

std::optional<std::string> ConsoleKeys::TakeKey() {
  if (keys_.empty()) ReadWaiting();
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void ConsoleKeys::ReadWaiting() {
  for (int pending = breaksPending.exchange(0); pending > 0; --pending) {
    keys_.push_back(pc::Scan(0));  // Ctrl+Break: 0 0
  }
  DWORD count = 0;
  while (GetNumberOfConsoleInputEvents(in_, &count) && count > 0) {
    INPUT_RECORD records[64];
    DWORD read = 0;
    if (!ReadConsoleInputW(in_, records, 64, &read) || read == 0) return;
    for (DWORD i = 0; i < read; ++i) {
      const INPUT_RECORD& record = records[i];
      // The buffer's size changed (Windows Terminal resizes the active buffer with its
      // window): everything drawn again, to the size it really has now.
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        console_.FitWindow();
        presenter_.Resize(console_.Size());
        continue;
      }
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
      ConsoleKeyEvent event;
      event.down = k.bKeyDown != 0;
      event.repeat = k.wRepeatCount;
      event.virtualKey = k.wVirtualKeyCode;
      event.scanCode = k.wVirtualScanCode;
      event.character = static_cast<char16_t>(k.uChar.UnicodeChar);
      event.controlState = k.dwControlKeyState;
      if (auto key = PcKeyOf(event)) {
        for (int n = 0; n < std::max<int>(event.repeat, 1); ++n) keys_.push_back(*key);
      }
    }
  }
}

void ConsoleKeys::WaitForKey() {
  Show();
  // Queued keys have already left the console's input, so the handles might not signal for them.
  if (!keys_.empty()) return;
  const HANDLE handles[] = {in_, breakEvent};
  if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_FAILED) EndProgram();
}

void ConsoleKeys::AwaitAnyKey() {
  FlushConsoleInputBuffer(in_);
  keys_.clear();
  for (;;) {
    const HANDLE handles[] = {in_, breakEvent};
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_FAILED) break;
    // Key releases and size events end the wait too, so it starts again until a record gives a
    // key.
    ReadWaiting();
    if (!keys_.empty()) break;
  }
  FlushConsoleInputBuffer(in_);
  keys_.clear();
}

}  // namespace morvel
