/*
 * Runs the program on a test machine whose display can be made to fail, and checks the exit code,
 * the fatal report and the prompt. A last test checks how error locations are built and printed.
 */
#include <gtest/gtest.h>

#include <regex>
#include <source_location>
#include <string>

#include "tests/ViewerMachine.h"

namespace morvel {
namespace {

using namespace test;

TEST(ErrorTrapTest, AnErrorWhileTheTrapRunsGivesTheFatalReport) {
  Machine m;
  m.keys.onKey = [&](const std::string& key) {
    if (key == kEnd) m.display.armed = true;  // End's cursor placement fails first
  };
  // The script's last key must stay unread, which the count of one key left over checks below.
  EXPECT_EQ(m.Run({" ", kEnd, " "}), 255);
  // The address depends on the source file's name and line, so only its form is matched.
  EXPECT_TRUE(std::regex_match(m.host.report,
                               std::regex("\r\nIllegal function call in module MORVEL at address "
                                          "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << m.host.report;
  EXPECT_EQ(m.keys.keys.size(), 1u);  // nothing ran after it
  EXPECT_EQ(m.host.keysAwaited, 0);   // redirected: no prompt
  EXPECT_EQ(m.display.restored, 1);
}

TEST(ErrorTrapTest, OnTheConsoleTheReportWaitsForAKey) {
  Machine m;
  m.host.console = true;
  // A number without a text shows the fallback wording in the report.
  m.display.error = 99;  // no text of its own
  m.keys.onKey = [&](const std::string&) { m.display.armed = true; };
  EXPECT_EQ(m.Run({kEnd}), 255);
  EXPECT_TRUE(m.host.report.starts_with("\r\nUnprintable error in module MORVEL at address "));
  // The prompt is recorded apart from the report, and the key it waits for is not one of the
  // scripted ones.
  EXPECT_EQ(m.host.written, "\r\nPress any key to return to system\r\n");
  EXPECT_EQ(m.host.keysAwaited, 1);
}

TEST(ErrorTrapTest, AnErrorBeforeTheTrapIsArmedGivesTheFatalReport) {
  Machine m;
  m.display.failModeSet = true;
  EXPECT_EQ(m.Run({" "}), 255);
  EXPECT_TRUE(m.host.report.starts_with("\r\nIllegal function call in module MORVEL"));
}

TEST(ErrorTrapTest, TheLocationNamesTheCallSiteAndStaysTheSame) {
  // These two calls and the first check must stay on consecutive lines, since the expected offset
  // is computed from the check's own line number.
  const std::uint32_t here = ErrorLocation(std::source_location::current());
  const std::uint32_t below = ErrorLocation(std::source_location::current());
  EXPECT_EQ(here & 0xFFFFu, static_cast<std::uint32_t>(__LINE__ - 2));
  EXPECT_EQ(below, here + 1);  // the same file: the same segment
  EXPECT_EQ(FormatLocation(0x00AB12CDu), "00AB:12CD");
}

}  // namespace
}  // namespace morvel
