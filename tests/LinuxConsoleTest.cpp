// The real program on the PC's own text mode: the Linux console (Debian's kernel, the VGA text
// console) in QEMU, with a tiny initramfs (busybox, the static viewer, the "linux" terminfo
// entry). Keys go in through QEMU's monitor; the 80 x 25 cells are read from the VGA's text
// memory at 0xB8000, two bytes a cell: the code page 437 character and the attribute.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Sheet.h"
#include "tests/Spawn.h"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kInit = R"init(#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
stty -a < /dev/tty1 > /stty-before
setsid cttyhack sh -c 'TERM=linux LANG=C.UTF-8 TERMINFO=/etc/terminfo /bin/morvel; echo $? > /status' < /dev/tty1 > /dev/tty1 2>&1
stty -a < /dev/tty1 > /stty-after
echo "status $(cat /status)" > /dev/ttyS0
if cmp -s /stty-before /stty-after; then echo "tty1 as before" > /dev/ttyS0; fi
echo done > /dev/ttyS0
poweroff -f
)init";

std::string Kernel() {
  for (const auto& entry : fs::directory_iterator("/boot")) {
    if (entry.path().filename().string().starts_with("vmlinuz-")) return entry.path();
  }
  return {};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// QEMU with the viewer on tty1, and its monitor.
class Machine {
 public:
  explicit Machine(const fs::path& dir) : dir_(dir) {
    const fs::path root = dir / "root";
    for (const char* sub : {"bin", "dev", "proc", "sys", "etc/terminfo/l"}) {
      fs::create_directories(root / sub);
    }
    fs::copy_file("/bin/busybox", root / "bin/busybox");
    for (const char* command :
         {"sh", "mount", "stty", "setsid", "cttyhack", "poweroff", "cat", "cmp", "echo"}) {
      fs::create_symlink("busybox", root / "bin" / command);
    }
    fs::copy_file(MORVEL_BINARY, root / "bin/morvel");
    fs::copy_file("/lib/terminfo/l/linux", root / "etc/terminfo/l/linux");
    std::ofstream(root / "init") << kInit;
    fs::permissions(root / "init", fs::perms(0755));
    const std::string pack = "cd " + root.string() +
                             " && find . | cpio -o -H newc 2>/dev/null | gzip -1 > " +
                             (dir / "initrd.gz").string();
    ok_ = std::system(pack.c_str()) == 0;
    const std::string monitor = (dir / "monitor").string();
    pid_ = test::Spawn({"qemu-system-x86_64", "-m", "256", "-kernel", Kernel(), "-initrd",
                        (dir / "initrd.gz").string(), "-append",
                        "console=tty1 nomodeset no-scroll quiet rdinit=/init", "-display", "none",
                        "-vga", "std", "-serial", "file:" + (dir / "serial").string(), "-monitor",
                        "unix:" + monitor + ",server,nowait", "-no-reboot"},
                       [] {
                         const int null = open("/dev/null", O_RDWR);
                         dup2(null, 0);
                         dup2(null, 1);
                         dup2(null, 2);
                       });
    for (auto end = Clock::now() + 10s; monitor_ < 0 && Clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      monitor.copy(address.sun_path, sizeof address.sun_path - 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        monitor_ = fd;
      } else {
        close(fd);
      }
    }
    Command("");  // its greeting
  }
  ~Machine() {
    if (monitor_ >= 0) close(monitor_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const { return ok_ && pid_ > 0 && monitor_ >= 0; }

  // A monitor command, once QEMU has answered it with its next prompt.
  void Command(const std::string& command) {
    if (!command.empty()) {
      const std::string line = command + "\n";
      [[maybe_unused]] const auto sent = write(monitor_, line.data(), line.size());
    }
    std::string answer;
    for (auto end = Clock::now() + 10s; Clock::now() < end;) {
      char buffer[4096];
      const ssize_t n = recv(monitor_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
      if (answer.ends_with("(qemu) ")) return;
      if (n <= 0) std::this_thread::sleep_for(10ms);
    }
  }
  void Key(const std::string& key) { Command("sendkey " + key); }
  // The 4000 bytes of the text screen.
  std::string Screen() {
    const fs::path file = dir_ / "screen.bin";
    fs::remove(file);
    Command("pmemsave 0xb8000 4000 \"" + file.string() + "\"");
    return ReadFile(file);
  }
  // The screen once row 25 begins with `prefix` and two reads in a row agree.
  std::string ScreenShowing(const std::string& prefix, std::chrono::seconds timeout = 10s) {
    std::string last;
    for (auto end = Clock::now() + timeout; Clock::now() < end;) {
      const std::string now = Screen();
      if (now.size() == 4000 && Row(now, 25).starts_with(prefix) && now == last) return now;
      last = now;
      std::this_thread::sleep_for(200ms);
    }
    return last;
  }
  // What the machine wrote on its serial line, its CR LF line ends as LF.
  std::string Serial() const {
    std::string text = ReadFile(dir_ / "serial");
    std::erase(text, '\r');
    return text;
  }
  bool WaitForSerial(const std::string& text, std::chrono::seconds timeout) {
    for (auto end = Clock::now() + timeout; Clock::now() < end;) {
      if (Serial().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  static std::string Row(const std::string& screen, int row) {
    std::string text;
    for (int column = 0; column < 80; ++column) text += screen[((row - 1) * 80 + column) * 2];
    return text;
  }
  static int Attribute(const std::string& screen, int row, int column) {
    return static_cast<unsigned char>(screen[((row - 1) * 80 + column - 1) * 2 + 1]);
  }

 private:
  fs::path dir_;
  bool ok_ = false;
  pid_t pid_ = -1;
  int monitor_ = -1;
};

// The legend's 80 cells as the PC has them, with the page number over its first 8.
std::string LegendRow(int page) {
  return "PAGE  " + std::to_string(page) + test::LegendAfterPage();
}

// Every cell: rows 1 to 23 from `firstLine` on (row 1 blank), row 24 blank, the legend; the
// text in bright white on blue (0x1F), blanks on blue, the page number 0x70, the legend 0x74.
void ExpectScreen(const std::string& screen, int firstLine, int page, const char* step) {
  ASSERT_EQ(screen.size(), 4000u) << step;
  for (int row = 1; row <= 24; ++row) {
    std::string text = row == 1 || row == 24 ? "" : test::ShownLine(firstLine + row - 1);
    text.resize(80, ' ');
    EXPECT_EQ(Machine::Row(screen, row), text) << step << ", row " << row;
    for (int column = 1; column <= 80; ++column) {
      const int attribute = Machine::Attribute(screen, row, column);
      // The console erases blanks without the bright bit, which a blank does not show.
      if (text[static_cast<std::size_t>(column - 1)] != ' ') {
        EXPECT_EQ(attribute, 0x1F) << step << ", row " << row << " column " << column;
      } else {
        EXPECT_EQ(attribute & 0xF0, 0x10) << step << ", row " << row << " column " << column;
      }
    }
  }
  EXPECT_EQ(Machine::Row(screen, 25), LegendRow(page)) << step;
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(Machine::Attribute(screen, 25, column), column <= 8 ? 0x70 : 0x74)
        << step << ", legend column " << column;
  }
}

TEST(LinuxConsoleTest, EveryStepOnThePcsOwnTextMode) {
  if (Kernel().empty() || std::system("command -v qemu-system-x86_64 >/dev/null") != 0 ||
      !fs::exists("/bin/busybox")) {
    GTEST_SKIP() << "no kernel, QEMU or busybox here";
  }
  char pattern[] = "/tmp/morvel-console-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  {
    Machine machine(dir);
    ASSERT_TRUE(machine.Ready());
    const auto start = Clock::now();
    const std::string first = machine.ScreenShowing("PAGE  1", 90s);
    std::printf("boot to the viewer: %.1f s\n",
                std::chrono::duration<double>(Clock::now() - start).count());
    ExpectScreen(first, 1, 1, "start");
    const struct {
      const char* key;
      int firstLine, page;
    } steps[] = {{"pgdn", 24, 2}, {"spc", 47, 3}, {"pgup", 24, 2}, {"home", 1, 1},
                 {"kp_3", 24, 2}, {"p", 1, 1}};  // keypad 3 with NumLock off is PgDn
    for (const auto& step : steps) {
      machine.Key(step.key);
      ExpectScreen(machine.ScreenShowing("PAGE  " + std::to_string(step.page)), step.firstLine,
                   step.page, step.key);
    }
    machine.Key("esc");
    ASSERT_TRUE(machine.WaitForSerial("done", 30s)) << machine.Serial();
    EXPECT_NE(machine.Serial().find("status 0\n"), std::string::npos) << machine.Serial();
    EXPECT_NE(machine.Serial().find("tty1 as before\n"), std::string::npos) << machine.Serial();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace morvel
