// The progressive keyboard protocol, between the real program and a terminal that has it (the
// harness answering for libvterm, which has not) or has not.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/StartedViewer.h"

namespace morvel {
namespace {

using namespace std::chrono_literals;
using test::kMorvel;
using test::StartAndWait;
using test::TerminalHarness;

constexpr std::string_view kQuery = "\x1b[?u\x1b[c";  // the flags, then the device attributes
constexpr std::string_view kPush = "\x1b[>1u";        // "disambiguate" alone
constexpr std::string_view kPop = "\x1b[<u";
constexpr std::string_view kLeaveScreen = "\x1b[?1049l";  // xterm-256color's rmcup

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

void ExpectTerminalGivenBack(const TerminalHarness& t) {
  EXPECT_TRUE(t.TermiosAsBefore());
  EXPECT_FALSE(t.AltScreen());
  EXPECT_TRUE(t.CursorVisible());
  EXPECT_EQ(t.Row(1), "earlier output");
}

// The flags were popped on the program's screen, after the push and before it was left.
void ExpectPoppedBeforeTheScreenWasLeft(const TerminalHarness& t) {
  const std::string& out = t.Output();
  const auto push = out.rfind(kPush), pop = out.rfind(kPop), leave = out.rfind(kLeaveScreen);
  ASSERT_NE(pop, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(push, pop);
  EXPECT_LT(pop, leave);
  EXPECT_EQ(t.KeyboardFlags(), 0);
}

void StartAnswered(TerminalHarness& t, std::map<std::string, std::string> environment = {}) {
  t.Answer(TerminalHarness::Answers::kKeyboardProtocol);
  StartAndWait(t, std::move(environment));
  ASSERT_TRUE(t.WaitFor([&] { return t.KeyboardFlags() == 1; })) << "no push";
}

TEST(KeyboardProtocolTest, ATerminalThatHasItGetsThePushAndEscEndsTheViewerAtOnce) {
  TerminalHarness t;
  StartAnswered(t, {{"ESCDELAY", "5000"}});  // a lone Esc byte would wait 5 s
  const std::string& out = t.Output();
  EXPECT_LT(out.find(kQuery), out.find(kPush));  // pushed after the answer
  EXPECT_EQ(Count(out, kPush), 1u);
  // Keys come as the protocol sends them.
  t.Send("\x1b[57422u");  // the keypad's PgDn
  ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
  t.Send("\x1b[27u");  // Esc
  ASSERT_TRUE(t.WaitForEnd(1000ms));
  const int status = t.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectPoppedBeforeTheScreenWasLeft(t);
  ExpectTerminalGivenBack(t);
}

// libvterm's own answer (the device attributes alone), and a terminal that answers nothing:
// the page at once, with the query in its frame; never a push or a pop; Esc as a lone byte.
TEST(KeyboardProtocolTest, ATerminalWithoutItGetsThePageAtOnceAndNoPush) {
  for (const auto answers :
       {TerminalHarness::Answers::kDeviceAttributes, TerminalHarness::Answers::kNothing}) {
    const bool silent = answers == TerminalHarness::Answers::kNothing;
    TerminalHarness t;
    t.Answer(answers);
    StartAndWait(t);
    const std::string& out = t.Output();
    ASSERT_NE(out.find(kQuery), std::string::npos);
    EXPECT_LT(out.find(kQuery), out.find("PAGE  1")) << "the page waited for an answer";
    t.Settle(600ms);  // past any wait for an answer
    t.Send(" ");
    ASSERT_TRUE(t.WaitForText(25, "PAGE  2"));
    t.Send("\x1b");
    const int status = t.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << silent;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out.find("\x1b[>"), std::string::npos) << silent;
    EXPECT_EQ(out.find(kPop), std::string::npos) << silent;
    ExpectTerminalGivenBack(t);
  }
}

TEST(KeyboardProtocolTest, ASignalThatEndsTheViewerPopsTheFlags) {
  for (int signal : {SIGTERM, SIGHUP}) {
    TerminalHarness t;
    StartAnswered(t);
    kill(t.Pid(), signal);
    const int status = t.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signal);
    ExpectPoppedBeforeTheScreenWasLeft(t);
    ExpectTerminalGivenBack(t);
  }
}

// The suspend key as the protocol reports it (Ctrl+Z: CSI 122;5 u) stops the viewer as the
// line's suspend character does; the flags are popped for the shell and asked for again at fg.
TEST(KeyboardProtocolTest, CtrlZSuspendsAndTheResumeAsksAgain) {
  TerminalHarness t;
  StartAnswered(t);
  t.Send("\x1b[122;5u");
  ASSERT_TRUE(t.WaitStopped());
  ExpectPoppedBeforeTheScreenWasLeft(t);
  ExpectTerminalGivenBack(t);
  kill(t.Pid(), SIGCONT);
  ASSERT_TRUE(t.WaitFor([&] { return t.KeyboardFlags() == 1; }));
  EXPECT_EQ(Count(t.Output(), kQuery), 2u);
  t.Send("\x1b[27u");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  ExpectPoppedBeforeTheScreenWasLeft(t);
}

// What the shell reads after the viewer: it runs the viewer, then reads whatever comes within a
// second into `file`.
void StartBeforeAShell(TerminalHarness& t, const std::string& file,
                       std::map<std::string, std::string> environment) {
  t.Answer(TerminalHarness::Answers::kNothing);  // the test answers, when it will
  t.Show("earlier output\r\n$ ");
  t.Start(
      {"/bin/sh", "-c", "\"$0\"; stty -icanon -echo min 0 time 10; cat > \"$1\"", kMorvel, file},
      std::move(environment));
}

std::string ReadByTheShell(const std::string& file) {
  std::ifstream in(file);
  std::stringstream read;
  read << in.rdbuf();
  std::remove(file.c_str());
  return read.str();
}

// Esc typed before the terminal's answers come: the viewer ends as they come, and what the user
// types for the shell next reaches the shell, not the viewer.
TEST(KeyboardProtocolTest, EscBeforeTheAnswersEndsTheViewerAsTheyComeAndTheShellGetsWhatFollows) {
  const std::string file = testing::TempDir() + "morvel-typed-" + std::to_string(getpid());
  TerminalHarness t;
  StartBeforeAShell(t, file, {{"ESCDELAY", "5"}});
  ASSERT_TRUE(t.WaitForText(25, "PAGE  1"));
  t.Send("\x1b");
  std::this_thread::sleep_for(50ms);
  t.Send("\x1b[?0u\x1b[?62;22c");
  ASSERT_TRUE(t.WaitFor([&] { return !t.AltScreen(); }));
  t.Send("ls");
  ASSERT_TRUE(t.WaitForEnd(10s));
  EXPECT_EQ(ReadByTheShell(file), "ls");
  EXPECT_EQ(t.KeyboardFlags(), 0);
}

// An answer that the link splits into parts further apart than ESCDELAY is no Esc key: the
// viewer goes on, and ends at the Esc the user types.
TEST(KeyboardProtocolTest, ASplitAnswerIsNoEscKey) {
  TerminalHarness t;
  t.Answer(TerminalHarness::Answers::kNothing);
  StartAndWait(t, {{"ESCDELAY", "10"}});
  for (const char* part : {"\x1b", "[?0u", "\x1b", "[?62;22c"}) {
    t.Send(part);
    std::this_thread::sleep_for(15ms);
  }
  ASSERT_TRUE(t.WaitFor([&] { return t.Output().find(kPush) != std::string::npos; }))
      << "no push";
  EXPECT_FALSE(t.WaitForEnd(300ms)) << "the answer ended the viewer";
  t.Send("\x1b[27u");
  EXPECT_EQ(WEXITSTATUS(t.Wait()), 0);
  ExpectPoppedBeforeTheScreenWasLeft(t);
}

// In a terminal that never answers, an Esc typed at once ends the viewer half a second after
// the question, as the hold of a lone Esc and the wait for an answer both count from it: not
// after the hold and then another half second.
TEST(KeyboardProtocolTest, InATerminalThatNeverAnswersAnEarlyEscEndsHalfASecondAfterTheQuestion) {
  TerminalHarness t;
  t.Answer(TerminalHarness::Answers::kNothing);
  t.Unset({"ESCDELAY"});  // the Esc's own wait, 25 ms
  const auto start = std::chrono::steady_clock::now();
  StartAndWait(t);
  t.Send("\x1b");
  ASSERT_TRUE(t.WaitForEnd(5s));
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("an early Esc, no answer: ended %lld ms after the start\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_GE(took, 500ms);  // the hold
  EXPECT_LT(took, 950ms);  // not another half second on top
}

}  // namespace
}  // namespace morvel
