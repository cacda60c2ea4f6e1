#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <regex>
#include <string>

#include "tests/Redirected.h"
#include "tests/Sheet.h"
#include "tests/Spawn.h"
#include "viewer/DocumentText.h"

namespace morvel {
namespace {

const std::string kMorvel = MORVEL_BINARY;

std::string RedirectedPage(int first, int last, int page) {
  std::string bytes;
  for (int line = first; line <= last; ++line) bytes += test::LineText(line) + "\r\n";
  bytes += std::string(7, ' ') + test::LegendAfterPage();  // the page number comes after it
  bytes += "\r\nPAGE  " + std::to_string(page) + " ";
  return bytes;
}

TEST(RedirectedTest, SpaceThenEscWritesTwoPagesOfText) {
  const auto run = test::RunRedirected(kMorvel, " \x1b");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // A page shows 23 document lines, so the second starts at 24.
  EXPECT_EQ(run.output, RedirectedPage(1, 23, 1) + RedirectedPage(24, 46, 2));
}

TEST(RedirectedTest, TheEndOfInputEndsTheViewer) {
  const auto run = test::RunRedirected(kMorvel, "");
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.output, RedirectedPage(1, 23, 1));
}

TEST(RedirectedTest, AClosedOutputEndsTheViewerCleanly) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // This has to come before Spawn: a child that inherited the read end would itself count as a
  // reader, and its writes would not fail.
  close(out[0]);                  // nobody will read
  std::signal(SIGPIPE, SIG_IGN);  // the viewer may end before the test has written its keys
  const pid_t pid = test::Spawn({kMorvel}, [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
  });
  close(in[0]);
  close(out[1]);
  // Keys, and no end of input: the viewer must end by itself. It may have ended already, at
  // its first write, and then these find no reader.
  [[maybe_unused]] const auto sent = write(in[1], "  ", 2);
  int status = 0;
  waitpid(pid, &status, 0);
  // Closed only after the wait, since an end of input would also end the viewer and hide whether
  // the failed write did.
  close(in[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RedirectedTest, TheFatalReportGoesIntoTheOutputWithoutAPrompt) {
  const auto run = test::RunRedirected(FATAL_PROBE_BINARY, "");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 255);
  // regex_match must cover the whole output, so a prompt after the address would fail it. The
  // address digits may vary.
  EXPECT_TRUE(
      std::regex_match(run.output, std::regex("before the error\r\nIllegal function call in "
                                              "module MORVEL at address "
                                              "[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << testing::PrintToString(run.output);
}

TEST(RedirectedTest, RandomInputNeverCrashesTheViewer) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(20261221);
  std::string input(100000, '\0');
  for (char& c : input) c = static_cast<char>(random() & 0xFF);
  for (char& c : input) {
    if (c == '\x1b' || c == 'p' || c == 'P') c = ' ';  // keep it running to the end of input
  }
  const auto run = test::RunRedirected(kMorvel, input, {{"LPT1", "/nonexistent/lp"}});
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  // Random keys may leave the viewer on any of these pages, but the output must end with a
  // complete one.
  EXPECT_TRUE(run.output.ends_with("HOME = Page 1\r\nPAGE  1 ") ||
              run.output.ends_with("HOME = Page 1\r\nPAGE  2 ") ||
              run.output.ends_with("HOME = Page 1\r\nPAGE  3 "));
}

}  // namespace
}  // namespace morvel
