#include "platform/windows/console/Console.h"

#include <algorithm>
#include <atomic>

namespace morvel {
namespace {

// What the control handler restores, set once the console is taken: the handles are the
// process's for as long as it runs.
struct HandlerRestore {
  std::atomic<HANDLE> in{nullptr};
  std::atomic<HANDLE> user{nullptr};
  std::atomic<DWORD> inputMode{0};
  std::atomic<bool> set{false};
};
HandlerRestore handlerRestore;

constexpr SHORT kColumns = TextScreen::kColumns, kRows = TextScreen::kRows;
// The input mode's bit that lets the console place its window itself (not in every SDK).
constexpr DWORD kAutoPosition = 0x0100;

// A crash gives the console back before Windows reports it and ends the process.
LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  Console::GiveBackFromHandler();
  return EXCEPTION_CONTINUE_SEARCH;
}

// The buffer the console shows when the viewer starts: a handle of its own, for the standard
// output handle may stand for whichever buffer is active (a program started with no standard
// handles named has such a one), which would be the viewer's own by the time it is restored.
// It stays open while the process runs, for the control handler.
HANDLE ActiveBuffer(HANDLE out) {
  const HANDLE active =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  return active != INVALID_HANDLE_VALUE ? active : out;
}

}  // namespace

DWORD RunningInputMode(DWORD user, DWORD events) {
  if ((user & ENABLE_EXTENDED_FLAGS) == 0) return events;
  return events | ENABLE_EXTENDED_FLAGS | (user & (ENABLE_INSERT_MODE | kAutoPosition));
}

Console::Console(HANDLE in, HANDLE out) : in_(in), user_(out ? ActiveBuffer(out) : nullptr) {
  inputModeSaved_ = in_ != nullptr && GetConsoleMode(in_, &inputMode_) != 0;
  handlerRestore.in = in_;
  handlerRestore.inputMode = inputMode_;
  handlerRestore.set = inputModeSaved_;
  // Key events, window size events; Ctrl+C still the end until the viewer takes it as a key.
  if (inputModeSaved_) {
    SetConsoleMode(in_, RunningInputMode(inputMode_, ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT));
  }
  if (user_ == nullptr) return;
  own_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (own_ == INVALID_HANDLE_VALUE) {
    error_ = GetLastError();
    GiveBack();
    return;
  }
  // The new buffer has the window's size. A buffer may not be smaller than its window, nor a
  // window larger than its buffer: the window shrinks first to at most 80 by 25 each way, then
  // the buffer takes 80 by 25, then the window all of it, where the console allows.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(own_, &info)) {
    const SMALL_RECT smaller{
        0, 0,
        static_cast<SHORT>(std::min<int>(info.srWindow.Right - info.srWindow.Left, kColumns - 1)),
        static_cast<SHORT>(std::min<int>(info.srWindow.Bottom - info.srWindow.Top, kRows - 1))};
    SetConsoleWindowInfo(own_, TRUE, &smaller);
  }
  SetConsoleScreenBufferSize(own_, COORD{kColumns, kRows});
  const SMALL_RECT page{0, 0, kColumns - 1, kRows - 1};
  SetConsoleWindowInfo(own_, TRUE, &page);
  const CONSOLE_CURSOR_INFO hidden{25, FALSE};
  SetConsoleCursorInfo(own_, &hidden);
  handlerRestore.user = user_;
  SetUnhandledExceptionFilter(OnCrash);
  if (!SetConsoleActiveScreenBuffer(own_)) {
    error_ = GetLastError();
    GiveBack();
    return;
  }
  FitWindow();
}

BufferSize Console::Size() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (own_ == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(own_, &info)) return {};
  return {std::max<int>(info.dwSize.Y, 1), std::max<int>(info.dwSize.X, 1)};
}

void Console::FitWindow() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (own_ == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(own_, &info)) return;
  const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int bottom = std::min<int>(info.dwSize.Y, kRows) - 1;
  const SMALL_RECT window{0, static_cast<SHORT>(std::max(bottom - height + 1, 0)),
                          static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left),
                          static_cast<SHORT>(std::max(bottom, height - 1))};
  if (window.Left != info.srWindow.Left || window.Top != info.srWindow.Top) {
    SetConsoleWindowInfo(own_, TRUE, &window);
  }
}

void Console::TakeBreakKeys() {
  if (!given_ && inputModeSaved_)
    SetConsoleMode(in_, RunningInputMode(inputMode_, ENABLE_WINDOW_INPUT));
}

void Console::GiveBack() {
  if (given_) return;
  given_ = true;
  handlerRestore.set = false;
  handlerRestore.user = nullptr;
  if (own_ != INVALID_HANDLE_VALUE) {
    SetConsoleActiveScreenBuffer(user_);
    CloseHandle(own_);
    own_ = INVALID_HANDLE_VALUE;
  }
  if (inputModeSaved_) SetConsoleMode(in_, inputMode_);
}

void Console::GiveBackFromHandler() {
  if (HANDLE user = handlerRestore.user.load()) SetConsoleActiveScreenBuffer(user);
  if (handlerRestore.set.exchange(false)) {
    SetConsoleMode(handlerRestore.in.load(), handlerRestore.inputMode.load());
  }
}

void Console::WriteCells(int row, int column, std::span<const ConsoleCell> cells) {
  if (own_ == INVALID_HANDLE_VALUE || cells.empty()) return;
  // A row's cells, in calls of at most a page's width.
  for (std::size_t at = 0; at < cells.size(); at += TextScreen::kColumns) {
    const std::size_t count = std::min<std::size_t>(cells.size() - at, TextScreen::kColumns);
    CHAR_INFO line[TextScreen::kColumns];
    for (std::size_t i = 0; i < count; ++i) {
      line[i].Char.UnicodeChar = static_cast<WCHAR>(cells[at + i].glyph);
      line[i].Attributes = cells[at + i].attribute;
    }
    const auto left = static_cast<SHORT>(column + static_cast<int>(at));
    SMALL_RECT area{left, static_cast<SHORT>(row), static_cast<SHORT>(left + count - 1),
                    static_cast<SHORT>(row)};
    if (!WriteConsoleOutputW(own_, line, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &area)) {
      broken_ = true;
    }
  }
}

void Console::PlaceCursor(int row, int column, bool visible) {
  if (own_ == INVALID_HANDLE_VALUE) return;
  SetConsoleCursorPosition(own_, COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)});
  const CONSOLE_CURSOR_INFO info{25, visible ? TRUE : FALSE};
  SetConsoleCursorInfo(own_, &info);
}

void Console::WriteText(std::wstring_view text) {
  HANDLE to = own_ != INVALID_HANDLE_VALUE ? own_ : user_;
  if (to == nullptr) return;
  DWORD written = 0;
  WriteConsoleW(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace morvel
