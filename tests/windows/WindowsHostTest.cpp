#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/windows/host/StandardHandles.h"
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

}  // namespace
}  // namespace morvel
