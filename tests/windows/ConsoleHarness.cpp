// Runs a program in a console and works it as a user would, from a script read on
// standard input: keys go in as the console's key events, and the screen comes out as text.
//
//   console_harness [--size COLUMNSxROWS] [--unnamed] [--pty-pipe] [--errors-on-console]
//                   PROGRAM [ARGUMENTS...]
//
//   --size      the console's buffer and window COLUMNS by ROWS when the program starts
//               (80 by 25 where not said)
//   --unnamed   the program started as system() and many launchers do: no standard handles
//               named, none inherited; its standard handles are then the console's own
//   --pty-pipe  the program's standard input and output a named pipe of the name an MSYS
//               terminal (mintty) gives its pseudo-terminal; nothing is ever written to it
// Script lines:
//   key SCAN CHAR STATE  a key pressed and released: scan code, character, shift state (hex)
//   held COUNT SCAN CHAR STATE  a key held down: one event that repeats it COUNT times
//   wait ROW TEXT        until row ROW (1-25) of the active buffer reads TEXT (10 s at most)
//   patience SECONDS     how long wait and exit wait from here on, in place of 10 s
//   settle               until the screen has not changed for 300 ms
//   dump                 the active buffer: "NN|text|attributes" a row, then the cursor
//   exit                 until the program ends (10 s at most): "exit CODE"
//   text ROW             row ROW (1-25) of the active buffer as its characters, in UTF-8:
//                        "text ROW|characters"
//   size                 the active buffer's size and window: "size COLUMNSxROWS window
//                        LEFT,TOP,RIGHT,BOTTOM"
//   mode                 the console input's mode: "mode HEX" (said once before the program
//                        starts, too)
//   break                Ctrl+Break, to every program in the console (the harness ignores it)
//   scribble             "XXXX" over the active buffer's first cells, then its size set again
//                        (80 by 25), which tells the program the buffer's size has changed
// The harness makes the console and the program shares it. Before the program starts, the
// console's buffer gets "earlier output" on its first row, so a dump after the end shows
// whether it is the user's buffer again.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <sstream>
#include <string>

#include "runtime/Cp437.h"

namespace {

constexpr int kRows = 25, kColumns = 80;

HANDLE Open(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// The active buffer's rows as text and attribute runs, and its cursor.
std::string Dump() {
  HANDLE out = Open(L"CONOUT$");
  CHAR_INFO cells[kRows * kColumns] = {};
  SMALL_RECT area{0, 0, kColumns - 1, kRows - 1};
  ReadConsoleOutputW(out, cells, COORD{kColumns, kRows}, COORD{0, 0}, &area);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(out, &cursor);
  CloseHandle(out);
  std::string dump;
  for (int row = 0; row < kRows; ++row) {
    std::string text, runs;
    int runStart = 0;
    for (int column = 0; column < kColumns; ++column) {
      const CHAR_INFO& cell = cells[row * kColumns + column];
      const auto code = morvel::cp437::FromUnicode(cell.Char.UnicodeChar);
      const int c = code ? *code : '?';
      text += c == 24 ? '^' : c == 25 ? 'v' : (c < 32 || c > 126) ? '?' : static_cast<char>(c);
      const bool runEnds = column == kColumns - 1 ||
                           cells[row * kColumns + column + 1].Attributes != cell.Attributes;
      if (runEnds) {
        char run[16];
        std::snprintf(run, sizeof run, "%s%02Xx%d", runs.empty() ? "" : " ", cell.Attributes,
                      column - runStart + 1);
        runs += run;
        runStart = column + 1;
      }
    }
    text.erase(text.find_last_not_of(' ') + 1);
    char number[8];
    std::snprintf(number, sizeof number, "%02d|", row + 1);
    dump += number + text + "|" + runs + "\n";
  }
  dump += "cursor " + std::to_string(info.dwCursorPosition.Y + 1) + "," +
          std::to_string(info.dwCursorPosition.X + 1) + (cursor.bVisible ? " shown" : " hidden") +
          "\n";
  return dump;
}

// A row of the active buffer as its characters, in UTF-8, without its blank end.
std::string Text(int row) {
  HANDLE out = Open(L"CONOUT$");
  CHAR_INFO cells[kColumns] = {};
  SMALL_RECT area{0, static_cast<SHORT>(row - 1), kColumns - 1, static_cast<SHORT>(row - 1)};
  ReadConsoleOutputW(out, cells, COORD{kColumns, 1}, COORD{0, 0}, &area);
  CloseHandle(out);
  std::wstring wide;
  for (const CHAR_INFO& cell : cells) wide += cell.Char.UnicodeChar ? cell.Char.UnicodeChar : L' ';
  wide.erase(wide.find_last_not_of(L' ') + 1);
  std::string text(wide.size() * 3, '\0');
  text.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                          static_cast<int>(text.size()), nullptr, nullptr)));
  return text;
}

std::string RowOf(const std::string& dump, int row) {
  std::istringstream lines(dump);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    if (n == row) return line.substr(3, line.rfind('|') - 3);
  }
  return "";
}

void Key(unsigned scan, unsigned character, unsigned state, unsigned repeat = 1) {
  HANDLE in = Open(L"CONIN$");
  INPUT_RECORD records[2] = {};
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
    k.bKeyDown = i == 0;
    k.wRepeatCount = static_cast<WORD>(i == 0 ? repeat : 1);
    k.wVirtualScanCode = static_cast<WORD>(scan);
    k.wVirtualKeyCode = static_cast<WORD>(MapVirtualKeyW(scan, MAPVK_VSC_TO_VK_EX));
    k.uChar.UnicodeChar = static_cast<WCHAR>(character);
    k.dwControlKeyState = state;
  }
  DWORD written = 0;
  WriteConsoleInputW(in, records, 2, &written);
  CloseHandle(in);
}

std::string Size() {
  HANDLE out = Open(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  CloseHandle(out);
  char text[96];
  std::snprintf(text, sizeof text, "size %dx%d window %d,%d,%d,%d\n", info.dwSize.X, info.dwSize.Y,
                info.srWindow.Left, info.srWindow.Top, info.srWindow.Right, info.srWindow.Bottom);
  return text;
}

// The console's buffer and window made `columns` by `rows`: the window shrunk first where the
// buffer will be smaller than it, grown last where larger.
void SizeConsole(int columns, int rows) {
  HANDLE out = Open(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  const SMALL_RECT small{0, 0, static_cast<SHORT>(std::min<int>(columns, info.dwSize.X) - 1),
                         static_cast<SHORT>(std::min<int>(rows, info.dwSize.Y) - 1)};
  SetConsoleWindowInfo(out, TRUE, &small);
  SetConsoleScreenBufferSize(out, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
  const SMALL_RECT whole{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  SetConsoleWindowInfo(out, TRUE, &whole);
  CloseHandle(out);
}

std::wstring CommandLine(int first, int argc, wchar_t** argv) {
  std::wstring line;
  for (int i = first; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int columns = kColumns, rows = kRows;
  bool unnamed = false, ptyPipe = false, errorsOnConsole = false;
  int first = 1;
  for (; first < argc && argv[first][0] == L'-'; ++first) {
    const std::wstring option = argv[first];
    if (option == L"--unnamed") {
      unnamed = true;
    } else if (option == L"--pty-pipe") {
      ptyPipe = true;
    } else if (option == L"--errors-on-console") {
      errorsOnConsole = true;
    } else if (option == L"--size" && first + 1 < argc &&
               std::swscanf(argv[first + 1], L"%dx%d", &columns, &rows) == 2) {
      ++first;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr,
                 "usage: console_harness [--size COLUMNSxROWS] [--unnamed] [--pty-pipe] "
                 "[--errors-on-console] PROGRAM [ARGUMENTS...] < SCRIPT\n");
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // its lines end in LF alone
  SetConsoleCtrlHandler(nullptr, TRUE);  // the Ctrl+Break it sends is the program's
  // The program's standard error is the harness's, which a console of its own would replace.
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  // A console of the harness's own, which the program shares.
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "console_harness: cannot make a console: error %lu\n", GetLastError());
    return 2;
  }
  {
    HANDLE out = Open(L"CONOUT$");
    DWORD written = 0;
    WriteConsoleW(out, L"earlier output\r\n", 16, &written, nullptr);
    CloseHandle(out);
  }
  if (columns != kColumns || rows != kRows) SizeConsole(columns, rows);
  {
    HANDLE in = Open(L"CONIN$");
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    CloseHandle(in);
    std::printf("mode %lx\n", mode);
  }
  std::wstring line = CommandLine(first, argc, argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE ptyServer = INVALID_HANDLE_VALUE;
  if (!unnamed) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Open(L"CONIN$");
    startup.hStdOutput = Open(L"CONOUT$");
    startup.hStdError = errorsOnConsole ? Open(L"CONOUT$") : errors;
    if (ptyPipe) {
      const wchar_t* name = L"\\\\.\\pipe\\msys-1888ae32e00d56aa-pty0-from-master";
      ptyServer =
          CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
      startup.hStdInput = startup.hStdOutput = Open(name);
    }
    SetHandleInformation(startup.hStdInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(startup.hStdOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(startup.hStdError, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, unnamed ? FALSE : TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::fprintf(stderr, "console_harness: cannot start the program: error %lu\n", GetLastError());
    return 2;
  }
  int status = 0;
  ULONGLONG patience = 10000;
  std::string command;
  while (std::cin >> command) {
    if (command == "key") {
      unsigned scan = 0, character = 0, state = 0;
      std::cin >> std::hex >> scan >> character >> state >> std::dec;
      Key(scan, character, state);
    } else if (command == "held") {
      unsigned count = 0, scan = 0, character = 0, state = 0;
      std::cin >> count >> std::hex >> scan >> character >> state >> std::dec;
      Key(scan, character, state, count);
    } else if (command == "wait") {
      int row = 0;
      std::string text;
      std::cin >> row;
      std::getline(std::cin, text);
      if (!text.empty() && text.front() == ' ') text.erase(0, 1);
      const ULONGLONG deadline = GetTickCount64() + patience;
      std::string dump = Dump();
      while (RowOf(dump, row) != text && GetTickCount64() < deadline) {
        Sleep(20);
        dump = Dump();
      }
      if (RowOf(dump, row) != text) {
        std::printf("timeout: row %d is \"%s\"\n%s", row, RowOf(dump, row).c_str(), dump.c_str());
        status = 3;
        break;
      }
    } else if (command == "settle") {
      std::string last = Dump();
      ULONGLONG since = GetTickCount64();
      const ULONGLONG deadline = since + 10000;
      while (GetTickCount64() - since < 300 && GetTickCount64() < deadline) {
        Sleep(20);
        const std::string now = Dump();
        if (now != last) {
          last = now;
          since = GetTickCount64();
        }
      }
    } else if (command == "mode") {
      HANDLE in = Open(L"CONIN$");
      DWORD mode = 0;
      GetConsoleMode(in, &mode);
      CloseHandle(in);
      std::printf("mode %lx\n", mode);
    } else if (command == "break") {
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    } else if (command == "scribble") {
      HANDLE out = Open(L"CONOUT$");
      DWORD written = 0;
      WriteConsoleOutputCharacterW(out, L"XXXX", 4, COORD{0, 0}, &written);
      SetConsoleScreenBufferSize(out, COORD{kColumns, kRows});
      CloseHandle(out);
    } else if (command == "patience") {
      unsigned seconds = 10;
      std::cin >> seconds;
      patience = seconds * 1000ULL;
    } else if (command == "size") {
      std::printf("%s", Size().c_str());
    } else if (command == "text") {
      int row = 1;
      std::cin >> row;
      std::printf("text %d|%s\n", row, Text(row).c_str());
    } else if (command == "dump") {
      std::printf("%send\n", Dump().c_str());
    } else if (command == "exit") {
      DWORD code = 0;
      if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(patience)) != WAIT_OBJECT_0) {
        std::printf("timeout: the program has not ended\n");
        status = 3;
        break;
      }
      GetExitCodeProcess(process.hProcess, &code);
      std::printf("exit %lu\n", code);
    } else {
      std::fprintf(stderr, "console_harness: unknown command %s\n", command.c_str());
      status = 2;
      break;
    }
    std::fflush(stdout);
  }
  if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
    TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (ptyServer != INVALID_HANDLE_VALUE) CloseHandle(ptyServer);
  return status;
}
