#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/TextScreen.h"
#include "tests/ScreenDump.h"

namespace morvel {
namespace {

class CollectingSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_ += bytes; }
  std::string bytes_;
};

TEST(RedirectedOutputTest, TextGoesToStandardOutputWithItsOwnColumnCount) {
  TextScreen screen;
  CollectingSink out;
  screen.RedirectOutput(&out);
  screen.SetScreenMode(0);
  screen.SetCursor(25, 10, 0);  // acts on the display only
  screen.WriteLine("");
  screen.WriteText(std::string(79, 'a'));
  screen.WriteText("bc");  // does not fit: CR LF first
  screen.WriteText(std::string(78, 'd'));
  screen.WriteText("\x18");  // past the right edge: CR LF first; the arrow takes a column
  screen.WriteNumber(3);
  screen.WriteText(std::string(74, 'e') + "\rf");  // a CR inside the text sets the count back
  EXPECT_EQ(out.bytes_, "\r\n" + std::string(79, 'a') + "\r\nbc" + std::string(78, 'd') +
                            "\r\n\x18 3 " + std::string(74, 'e') + "\r\nf");
  EXPECT_EQ(test::RowText(screen, 1), "");  // the display's cells are untouched
}

}  // namespace
}  // namespace morvel
