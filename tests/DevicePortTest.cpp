#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/unix/printer/DevicePort.h"

namespace morvel {
namespace {

// A parallel printer's status lines as Linux reports them (LPGETSTATUS): paper out 0x20,
// selected (on-line) 0x10, error 0x08 active low; busy 0x80 and acknowledge 0x40 say nothing
// of a fault. Each trouble is the run time's error, 27 Out of paper, 24 Device Timeout or 25
// Device Fault, with its reason.
TEST(DevicePortTest, APrintersStatusLinesSayWhatIsWrong) {
  const struct {
    int status;
    std::optional<int> error;
    std::string reason;
  } cases[] = {
      {0x18, std::nullopt, ""},                   // on-line, no error: nothing said
      {0x18 | 0x80 | 0x40, std::nullopt, ""},     // busy and acknowledging, the same
      {0x38, 27, "the printer is out of paper"},  // paper out, whatever else
      {0x20, 27, "the printer is out of paper"},
      {0x08, 24, "the printer is off-line"},  // not selected
      {0x00, 24, "the printer is off-line"},
      {0x10, 25, "the printer reports a fault"},  // on-line, its error line low
  };
  for (const auto& c : cases) {
    const std::optional<PrinterTrouble> trouble = TroubleInStatus(c.status);
    ASSERT_EQ(trouble.has_value(), c.error.has_value()) << std::hex << c.status;
    if (!trouble) continue;
    EXPECT_EQ(trouble->error, *c.error) << std::hex << c.status;
    EXPECT_EQ(trouble->reason, c.reason) << std::hex << c.status;
  }
}

}  // namespace
}  // namespace morvel
