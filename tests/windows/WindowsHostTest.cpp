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
#include "runtime/ErrorNumbers.h"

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

// A printer that would ask where to save a file, write one or send a fax is refused, named;
// one that prints on paper is taken, whatever its driver (XPS, a class driver, a v3 one).
TEST(WindowsHostTest, PrintersThatMakeNoPaperAreRefusedByTheirPortOrDriver) {
  const std::string file =
      "the printer \"P\" saves to a file, and morvel makes no files; "
      "choose a printer that prints on paper";
  const struct {
    const wchar_t* port;
    std::uint32_t attributes;
    std::string refused;  // empty: it prints
  } cases[] = {
      {L"USB001", 0x0000, ""},                  // a plain v3 driver
      {L"IP_10.0.0.5", 0x0003, ""},             // XPS, package aware: a v4 driver
      {L"WSD-1234", 0x0008 | 0x0002, ""},       // the inbox IPP class driver
      {L"PORTPROMPT:", 0x0002 | 0x0100, file},  // Microsoft Print to PDF
      {L"portprompt:", 0x0000, file},
      {L"FILE:", 0x0000, file},
      {L"XPSPort:", 0x0080, file},  // a file driver
      {L"nul:", 0x0100, file},      // a virtual one
      {L"SHRFAX:", 0x0040,
       "the printer \"P\" sends faxes, and morvel sends none; choose a printer that prints on "
       "paper"},
  };
  for (const auto& c : cases) {
    const auto refused = RefusedPrinter(L"P", c.port, c.attributes);
    EXPECT_EQ(refused.value_or(""), c.refused) << c.attributes;
  }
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
    PrintFailures failures;
    DevicePort printer(c.name, &failures, std::chrono::milliseconds(1000),
                       std::chrono::milliseconds(1500), {}, "PRN");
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
    EXPECT_EQ(told.lines, std::string("morvel: printing on \"PRN\": ") + c.reason + "\n");
  }
}

// A print cut short never reaches the spooler: nothing is asked of it (a printer it does not
// know would fail the call), and the line told is the cut's own.
TEST(WindowsHostTest, APrintCutShortNeverReachesTheSpooler) {
  PrintFailures failures;
  SpoolerPort port(L"no such printer", L"title", &failures);
  for (const char c : std::string("          some lines\r\n")) {
    ASSERT_EQ(port.WriteByte(static_cast<std::uint8_t>(c)), 0);
  }
  port.EndPrint(kOutOfPaper);
  ToldFailures told;
  failures.Report(told, true);
  EXPECT_EQ(told.lines,
            "morvel: printing on \"spool:no such printer\": the print was cut short: out of "
            "paper\n");
}

}  // namespace
}  // namespace morvel
