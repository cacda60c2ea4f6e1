// The real program in a real xterm, on an X server of the test's own: page 1's colours read
// back from a screenshot, PgDn, Esc, and then the shell's screen and the user's Alt setting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/XSession.h"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::Output;
using test::ReadFile;
using test::WaitFor;
using test::XServer;

// A screenshot in xwd's format: a big-endian header, a colour map, then the pixels.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

Screenshot ReadXwd(const std::string& data) {
  auto field = [&](int index) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 4 * index;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  Screenshot shot;
  if (data.size() < 100) return shot;
  const std::uint32_t headerSize = field(0), bitsPerPixel = field(11), bytesPerLine = field(12),
                      byteOrder = field(7), colours = field(19);
  if (field(2) != 2 || bitsPerPixel != 32) return shot;  // ZPixmap, 32 bits a pixel
  const std::size_t start = headerSize + colours * 12u;
  shot.width = static_cast<int>(field(4));
  shot.height = static_cast<int>(field(5));
  if (data.size() < start + bytesPerLine * static_cast<std::size_t>(shot.height)) return {};
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start +
                      static_cast<std::size_t>(y) * bytesPerLine + 4u * static_cast<std::size_t>(x);
      const std::uint32_t value =
          byteOrder == 0 ? (std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0])
                         : (std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
      shot.pixels.push_back(value);
    }
  }
  return shot;
}

// Where the 80 x 25 screen lies in a screenshot: the page area's VGA blue spans rows 1 to 24.
struct Cells {
  int left = -1, top = -1, width = 0, height = 0;
  explicit Cells(const Screenshot& shot) {
    int right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        if (shot.At(x, y) != 0x0000AA) continue;
        if (left < 0 || x < left) left = x;
        if (top < 0) top = y;
        right = std::max(right, x);
        bottom = y;
      }
    }
    width = (right - left + 1) / 80;
    height = (bottom - top + 1) / 24;
  }
  std::vector<std::uint32_t> Pixels(const Screenshot& shot, int row, int column) const {
    std::vector<std::uint32_t> pixels;
    for (int y = top + (row - 1) * height; y < top + row * height; ++y) {
      for (int x = left + (column - 1) * width; x < left + column * width; ++x) {
        pixels.push_back(shot.At(x, y));
      }
    }
    return pixels;
  }
  // The colours that a cell's pixels show.
  std::set<std::uint32_t> Colours(const Screenshot& shot, int row, int column) const {
    const auto pixels = Pixels(shot, row, column);
    return {pixels.begin(), pixels.end()};
  }
};

class XtermTest : public testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("morvel-xterm-" + std::to_string(getpid()));
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(work_); }

  std::string Screen() const { return Output({"xwd", "-root", "-silent", "-display", display_}); }
  void Key(const std::string& key) const { Output({"xdotool", "key", key}); }

  fs::path work_;
  std::string display_;
};

TEST_F(XtermTest, PageOneInItsColoursThenTheShellsScreenAndTheAltSettingAreBack) {
  XServer server(work_, "800x600x24");
  ASSERT_TRUE(server.Ready()) << server.Why();
  display_ = server.Display();

  // The shell's part: a line of its own, then the viewer, then one key read raw.
  const fs::path script = work_ / "session.sh";
  std::ofstream(script) << "cd '" << work_.string() << "'\n"
                        << "printf 'before the viewer\\n'\n"
                        << "touch ready\n"
                        << "while [ ! -e go ]; do sleep 0.05; done\n"
                        << "COLORTERM=truecolor '" << MORVEL_BINARY << "'\n"
                        << "echo $? > status\n"
                        << "stty raw -echo\n"
                        << "dd bs=1 count=2 of=alt 2>/dev/null\n"
                        << "sleep 60\n";
  setenv("LC_ALL", "C.UTF-8", 1);  // xterm speaks UTF-8 in a UTF-8 locale
  unsetenv("NO_COLOR");            // the colours are what is read
  Child xterm({"xterm", "-geometry", "80x25+0+0", "-xrm", "XTerm*metaSendsEscape: true", "-e", "sh",
               script.string()},
              work_ / "xterm.log");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(work_ / "ready"); }, std::chrono::seconds(30)))
      << "xterm did not start: " << ReadFile(work_ / "xterm.log") << ReadFile(work_ / "xvfb.log");
  Output({"xdotool", "mousemove", "40", "40"});  // with no window manager, focus follows it
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string before = Screen();

  std::ofstream(work_ / "go").close();
  Screenshot shot;
  ASSERT_TRUE(WaitFor([&] {
    shot = ReadXwd(Screen());
    return Cells(shot).height > 0;
  })) << "no page in VGA blue";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shot = ReadXwd(Screen());
  const Cells cells(shot);
  ASSERT_GT(cells.width, 0);
  // The page area: bright white ink on VGA blue, nothing else.
  const std::set<std::uint32_t> page = {0x0000AA, 0xFFFFFF};
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      for (std::uint32_t colour : cells.Colours(shot, row, column)) {
        ASSERT_TRUE(page.count(colour))
            << "row " << row << " column " << column << " shows " << std::hex << colour;
      }
    }
  }
  EXPECT_TRUE(cells.Colours(shot, 2, 10).count(0xFFFFFF)) << "no star at row 2, column 10";
  // The legend: black page number, then red ink, on light grey; the arrows in their columns.
  for (int column = 1; column <= 80; ++column) {
    const auto colours = cells.Colours(shot, 25, column);
    const std::uint32_t ink = column <= 8 ? 0x000000 : 0xAA0000;
    for (std::uint32_t colour : colours) {
      EXPECT_TRUE(colour == 0xAAAAAA || colour == ink)
          << "legend column " << column << " shows " << std::hex << colour;
    }
    const bool arrow = column == 40 || column == 51 || column == 64;
    if (arrow || column == 39 || column == 41 || column == 50 || column == 52 || column == 63) {
      EXPECT_EQ(colours.count(ink) == 1, arrow) << "legend column " << column;
    }
  }

  // PgDn changes the page number; Esc ends the viewer.
  const auto pageNumber = cells.Pixels(shot, 25, 7);
  Key("Next");
  ASSERT_TRUE(WaitFor([&] {
    const Screenshot now = ReadXwd(Screen());
    return !now.pixels.empty() && cells.Pixels(now, 25, 7) != pageNumber &&
           cells.Colours(now, 25, 7).count(0x000000);
  })) << "PgDn did not change the page";
  Key("Escape");
  ASSERT_TRUE(WaitFor([&] { return !ReadFile(work_ / "status").empty(); })) << "Esc did not end it";
  EXPECT_EQ(ReadFile(work_ / "status"), "0\n");

  // The shell's screen is back as it was, pixel for pixel, once xterm has drawn it (a busy
  // machine may take it a while).
  EXPECT_TRUE(WaitFor([&] { return Screen() == before; })) << "the shell's screen is not as it was";

  // xterm still sends Alt+x as Esc x, as the user had set it.
  Key("alt+x");
  ASSERT_TRUE(WaitFor([&] { return ReadFile(work_ / "alt").size() == 2; }));
  EXPECT_EQ(ReadFile(work_ / "alt"), "\x1bx");
}

}  // namespace
}  // namespace morvel
