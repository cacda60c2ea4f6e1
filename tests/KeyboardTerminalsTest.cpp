// The real program in real terminals that have the progressive keyboard protocol, kitty and
// foot, each on an X server of the test's own: the Escape key ends the viewer at once though
// ESCDELAY asks a lone Esc to wait 3 s, and a program started after it in the same window reads
// Escape as the plain Esc byte again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/XSession.h"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Child;
using test::Clock;
using test::Output;
using test::ReadFile;
using test::WaitFor;
using test::XServer;

class KeyboardTerminalsTest : public testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("morvel-keyboard-" + std::to_string(getpid()));
    fs::create_directories(work_);
    // The shell's part: the viewer, then a byte reader: the first byte, and what follows it
    // within half a second.
    std::ofstream(work_ / "session.sh") << "cd '" << work_.string() << "'\n"
                                        << "touch ready\n"
                                        << "while [ ! -e go ]; do sleep 0.05; done\n"
                                        << "ESCDELAY=3000 '" << MORVEL_BINARY << "'\n"
                                        << "echo $? > status\n"
                                        << "stty raw -echo\n"
                                        << "dd bs=1 count=1 of=after 2>/dev/null\n"
                                        << "stty min 0 time 5\n"
                                        << "cat >> after\n"
                                        << "touch read\n"
                                        << "sleep 60\n";
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("ESCDELAY");
  }
  void TearDown() override {
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(work_);
  }

  // The session started in a terminal (by `start`), which has the keyboard's focus: Escape
  // ends the viewer within a second; then Escape is one byte, 0x1b.
  void EscapeEndsTheViewerAtOnce(const std::function<void()>& focus) {
    ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "ready"); }, std::chrono::seconds(60)))
        << "the terminal did not start: " << ReadFile(work_ / "terminal.log");
    focus();
    std::ofstream(work_ / "go").close();
    // Page 1 is up, and the terminal's answers in, well before this.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(ReadFile(work_ / "status").empty()) << "the viewer did not run";
    const auto pressed = Clock::now();
    Output({"xdotool", "key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(work_ / "status").empty(); }, 10s))
        << "Escape did not end the viewer";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed);
    EXPECT_LT(took, 1000ms) << "Escape waited " << took.count() << " ms";
    EXPECT_EQ(ReadFile(work_ / "status"), "0\n");
    std::this_thread::sleep_for(300ms);  // the byte reader is up
    Output({"xdotool", "key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "read"); }, 10s));
    EXPECT_EQ(ReadFile(work_ / "after"), "\x1b") << "the terminal still reports keys its way";
  }

  fs::path work_;
};

TEST_F(KeyboardTerminalsTest, Kitty) {
  XServer server(work_, "1024x768x24");
  ASSERT_TRUE(server.Ready()) << server.Why();
  // No user configuration; drawn by Mesa's software renderer on Xvfb.
  Child kitty({"kitty", "--config", "NONE", "-o", "linux_display_server=x11", "sh",
               (work_ / "session.sh").string()},
              work_ / "terminal.log");
  EscapeEndsTheViewerAtOnce([] { Output({"xdotool", "mousemove", "40", "40"}); });
}

// foot is a Wayland terminal: weston runs as a window of the X server, which takes xdotool's
// keys and gives them to foot. (Its headless backend has no keyboard to type on.)
TEST_F(KeyboardTerminalsTest, FootUnderWeston) {
  XServer server(work_, "1024x768x24");
  ASSERT_TRUE(server.Ready()) << server.Why();
  const fs::path runtime = work_ / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Child weston({"weston", "--backend=x11-backend.so", "--socket=morvel-wayland", "--width=1000",
                "--height=700", "--use-pixman", "--shell=kiosk-shell.so", "--idle-time=0"},
               work_ / "weston.log");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(runtime / "morvel-wayland"); }, 30s))
      << "weston did not start: " << ReadFile(work_ / "weston.log");
  setenv("WAYLAND_DISPLAY", "morvel-wayland", 1);
  Child foot({"foot", "sh", (work_ / "session.sh").string()}, work_ / "terminal.log");
  EscapeEndsTheViewerAtOnce([] {
    // weston's window has the X keyboard; kiosk-shell gives it to foot.
    const std::string window = Output({"xdotool", "search", "--class", "weston"});
    Output({"xdotool", "windowfocus", "--sync", window.substr(0, window.find('\n'))});
  });
}

}  // namespace
}  // namespace morvel
