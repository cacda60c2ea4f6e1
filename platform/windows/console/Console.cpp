#include "platform/windows/console/Console.h"

#include <atomic>
#include <vector>

namespace morvel {
namespace {

// What the control handler gives back, set once the console is taken: the handles are the
// process's for as long as it runs.
struct HandlerRestore {
  std::atomic<HANDLE> in{nullptr};
  std::atomic<HANDLE> user{nullptr};
  std::atomic<DWORD> inputMode{0};
  std::atomic<bool> set{false};
};
HandlerRestore handlerRestore;

constexpr SHORT kColumns = TextScreen::kColumns, kRows = TextScreen::kRows;

// A crash gives the console back before Windows reports it and ends the process.
LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  Console::GiveBackFromHandler();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

Console::Console(HANDLE in, HANDLE out) : in_(in), user_(out) {
  inputModeSaved_ = in_ != nullptr && GetConsoleMode(in_, &inputMode_) != 0;
  handlerRestore.in = in_;
  handlerRestore.inputMode = inputMode_;
  handlerRestore.set = inputModeSaved_;
  // Key events, window size events; Ctrl+C still the end until the viewer takes it as a key.
  if (inputModeSaved_) SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT);
  if (user_ == nullptr) return;
  own_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (own_ == INVALID_HANDLE_VALUE) {
    error_ = GetLastError();
    GiveBack();
    return;
  }
  // 80 by 25, the window no larger: a window larger than the buffer is refused, so it shrinks
  // first where it is larger.
  const COORD size{kColumns, kRows};
  const SMALL_RECT window{0, 0, kColumns - 1, kRows - 1};
  if (!SetConsoleScreenBufferSize(own_, size)) {
    SetConsoleWindowInfo(own_, TRUE, &window);
    SetConsoleScreenBufferSize(own_, size);
  }
  SetConsoleWindowInfo(own_, TRUE, &window);
  const CONSOLE_CURSOR_INFO hidden{25, FALSE};
  SetConsoleCursorInfo(own_, &hidden);
  handlerRestore.user = user_;
  SetUnhandledExceptionFilter(OnCrash);
  if (!SetConsoleActiveScreenBuffer(own_)) {
    error_ = GetLastError();
    GiveBack();
  }
}

void Console::TakeBreakKeys() {
  if (!given_ && inputModeSaved_) SetConsoleMode(in_, ENABLE_WINDOW_INPUT);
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
  CHAR_INFO line[TextScreen::kColumns];
  for (std::size_t i = 0; i < cells.size(); ++i) {
    line[i].Char.UnicodeChar = static_cast<WCHAR>(cells[i].glyph);
    line[i].Attributes = cells[i].attribute;
  }
  const auto count = static_cast<SHORT>(cells.size());
  SMALL_RECT area{static_cast<SHORT>(column), static_cast<SHORT>(row),
                  static_cast<SHORT>(column + count - 1), static_cast<SHORT>(row)};
  if (!WriteConsoleOutputW(own_, line, COORD{count, 1}, COORD{0, 0}, &area)) broken_ = true;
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
