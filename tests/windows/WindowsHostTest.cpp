#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/common/PrintFailures.h"
#include "platform/windows/host/TerminalPipes.h"
#include "platform/windows/printer/DevicePort.h"
#include "platform/windows/printer/SpoolerPort.h"

namespace morvel {
namespace {

// The pipes a Cygwin or MSYS2 terminal gives in place of a console, and pipes that are not.
TEST(WindowsHostTest, TerminalPipesAreKnownByTheirNames) {
  const struct {
    const wchar_t* name;
    bool terminal;
  } cases[] = {
      {L"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {L"\\msys-1888ae32e00d56aa-pty12-to-master", true},
      {L"\\cygwin-e022582115c10879-pty3-from-master", true},
      {L"\\cygwin-e022582115c10879-pty3-to-master-cyg", true},
      {L"msys-1888ae32e00d56aa-pty0-from-master", true},
      {L"\\msys-1888ae32e00d56aa-pty-from-master", false},   // no number
      {L"\\msys-1888ae32e00d56aa-ptyx-from-master", false},  // no number
      {L"\\msys-1888ae32e00d56aa-pty0-to-slave", false},
      {L"\\Winsock2\\CatalogChangeListener-1a2-0", false},
      {L"\\my-pty0-from-master", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTerminalPipeName(c.name), c.terminal) << std::wstring(c.name).size();
  }
}

// A printer driver that makes no printout of a RAW job's bytes: XPS alone, or a virtual, file
// or fax printer; the others (a package-aware v3 driver, a class driver) print them.
TEST(WindowsHostTest, PrintersThatTakeNoPlainTextAreKnownByTheirDriver) {
  const struct {
    std::uint32_t attributes;
    bool plain;
  } cases[] = {
      {0x0000, true},            // no attribute: a plain v3 driver
      {0x0001, true},            // package aware
      {0x0008, true},            // a class driver
      {0x0002, false},           // XPS
      {0x0003, false},           // XPS, package aware: a v4 driver
      {0x0100, false},           // virtual
      {0x0080, false},           // file
      {0x0040, false},           // fax
      {0x0002 | 0x0100, false},  // Microsoft Print to PDF: XPS and virtual
  };
  for (const auto& c : cases) EXPECT_EQ(TakesPlainText(c.attributes), c.plain) << c.attributes;
}

// What the print failures say after the end.
struct ToldFailures : ByteSink {
  void Write(std::string_view line) override { lines += line; }
  std::string lines;
};

// A device that stands for a printer: a named pipe, with room for `room` bytes, which the test
// reads `take` bytes at a time every `every` (never, where `take` is 0).
struct PipePrinter {
  PipePrinter(const wchar_t* name, DWORD room, std::size_t take, std::chrono::milliseconds every)
      : name_(name) {
    server_ = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, room, room,
                               0, nullptr);
    if (take == 0) return;
    reader_ = std::thread([this, take, every] {
      ConnectNamedPipe(server_, nullptr);
      char bytes[64];
      while (!done_) {
        DWORD read = 0;
        if (!ReadFile(server_, bytes, static_cast<DWORD>(std::min<std::size_t>(take, 64)), &read,
                      nullptr)) {
          return;
        }
        std::this_thread::sleep_for(every);
      }
    });
  }
  ~PipePrinter() {
    done_ = true;
    DisconnectNamedPipe(server_);
    CloseHandle(server_);
    if (reader_.joinable()) reader_.join();
  }
  std::wstring name_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  std::atomic<bool> done_{false};
  std::thread reader_;
};

// A device that takes nothing fails the print at the byte's deadline; one that trickles, at
// the whole print's: each told as that.
TEST(WindowsHostTest, ADeviceThatStallsOrTricklesFailsThePrintAtItsDeadline) {
  const struct {
    const wchar_t* name;
    std::size_t take;
    const char* reason;
  } cases[] = {
      {L"\\\\.\\pipe\\morvel-stalled-printer", 0, "the printer took no byte within 1 second"},
      {L"\\\\.\\pipe\\morvel-trickling-printer", 8,
       "the printer did not take the whole print within 1500 ms"},
  };
  for (const auto& c : cases) {
    PipePrinter device(c.name, 16, c.take, std::chrono::milliseconds(100));
    PrintFailures failures("PRN");
    DevicePort printer(c.name, &failures, std::chrono::milliseconds(1000),
                       std::chrono::milliseconds(1500));
    ASSERT_EQ(printer.Open(), 0) << c.reason;
    const auto start = std::chrono::steady_clock::now();
    int error = 0;
    for (int n = 0; n < 100000 && (error = printer.WriteByte('a')) == 0; ++n) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printer.EndPrint(error);
    printer.Close();
    EXPECT_NE(error, 0) << c.reason;
    EXPECT_GE(seconds, 0.9) << c.reason;
    EXPECT_LT(seconds, 3.0) << c.reason;
    ToldFailures told;
    failures.Report(told, true);
    EXPECT_EQ(told.lines, std::string("morvel: printing on PRN: ") + c.reason + "\n");
  }
}

}  // namespace
}  // namespace morvel
