#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Keyboard.h"
#include "runtime/PcKeys.h"
#include "runtime/Printer.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"

namespace morvel::test {

using pc::Scan;
inline const std::string kEsc(1, pc::kEsc);
inline const std::string kEnter(1, pc::kEnter);
inline const std::string kPgUp = Scan(pc::kPgUp);
inline const std::string kPgDn = Scan(pc::kPgDn);
inline const std::string kHome = Scan(pc::kHome);
inline const std::string kEnd = Scan(pc::kEnd);
inline const std::string kLeft = Scan(pc::kLeft);
inline const std::string kRight = Scan(pc::kRight);
inline const std::string kDel = Scan(pc::kDel);

// Keys typed ahead of time. When they run out, the program ends as at the end of input.
class ScriptedKeys : public KeyPort {
 public:
  void Start() override {}
  std::optional<std::string> TakeKey() override {
    if (keys.empty()) return std::nullopt;
    std::string key = keys.front();
    keys.pop_front();
    if (onKey) onKey(key);
    return key;
  }
  void WaitForKey() override {
    if (keys.empty()) EndProgram();
  }
  void AwaitAnyKey() override { keys.clear(); }  // the type-ahead dropped: the script's end
  std::deque<std::string> keys;
  std::function<void(const std::string&)> onKey;
};

class FakeHost : public RunTimeHost {
 public:
  bool InputIsConsole() const override { return console; }
  bool OutputIsConsole() const override { return console; }
  void WriteFatalReport(std::string_view text) override { report += text; }
  void WriteConsole(std::string_view text) override { written += text; }
  void WriteError(std::string_view line) override { errors += line; }
  void AwaitAnyKey() override { ++keysAwaited; }
  bool console = false;
  std::string report;
  std::string written;
  std::string errors;
  int keysAwaited = 0;
};

// Records what reaches the device; fails the `failAt`-th byte (1-based) with `failure`.
class FakePrinterPort : public PrinterPort {
 public:
  int Open() override {
    ++opens;
    return openError;
  }
  int WriteByte(std::uint8_t byte) override {
    ++writes;
    if (failAt != 0 && writes == failAt) return failure;
    bytes += static_cast<char>(byte);
    return 0;
  }
  void EndPrint(int error) override { ended.push_back(error); }
  void Close() override { ++closes; }
  std::string bytes;
  std::vector<int> ended;  // how each print ended: 0 whole, else the error that cut it
  int openError = 0;
  int failAt = 0;
  int failure = 27;
  int writes = 0;
  int opens = 0;
  int closes = 0;
};

// A display that can fail: raises `error` at the next cursor change once `armed`.
class FailingDisplay : public ScreenClient {
 public:
  void CellsChanged(int, int, int) override {}
  void ViewportScrolled() override {}
  void CursorChanged() override {
    if (armed) {
      armed = false;
      RaiseError(error);
    }
  }
  void DisplayModeSet() override {
    if (failModeSet) RaiseError(error);
  }
  void DisplayRestored() override { ++restored; }
  bool armed = false;
  bool failModeSet = false;
  int error = 5;
  int restored = 0;
};

}  // namespace morvel::test
