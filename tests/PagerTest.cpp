/*
 * Feeds scripted keys to a fresh Machine for each case and checks what the viewer leaves on the
 * screen. One test compares the final dump per key sequence, one checks how much input is consumed
 * before the run ends, and one follows the page digit through restarts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ScreenDump.h"
#include "tests/ViewerMachine.h"

namespace morvel {
namespace {

using namespace test;

TEST(PagerTest, EachCommandShowsItsPage) {
  const struct {
    const char* what;
    std::vector<std::string> keys;
    const std::string& view;
  } cases[] = {
      {"start", {}, kStartView},
      {"page down", {" "}, kPage2},
      {"page down again", {" ", kPgDn}, kPage3},
      {"page up", {" ", " ", kPgUp}, kPage2},
      {"page up from page 2", {kPgDn, kPgUp}, kPage1},
      {"page up on page 1", {kPgUp}, kPage1},
      {"home on page 3", {" ", " ", kHome}, kPage1},
      {"home then page down", {" ", " ", kHome, " "}, kPage2},
      {"printing", {" ", "P"}, kPage1},
      {"page down on page 3", {" ", " ", " "}, kStartView},
      {"Up, Down, F1, Ctrl+Break do nothing", {Scan(72), Scan(80), Scan(59), Scan(0)}, kStartView},
      {"End restarts", {" ", kEnd}, kStartView},
  };
  for (const auto& c : cases) {
    Machine m;
    std::vector<std::string> keys = c.keys;
    // Esc ends the run without changing the picture, so the dump still shows what the case's own
    // keys produced.
    keys.push_back(kEsc);
    EXPECT_EQ(m.Run(keys), 0) << c.what;
    EXPECT_EQ(Dump(m.screen), c.view) << c.what;
    EXPECT_TRUE(m.host.report.empty()) << c.what;
    EXPECT_EQ(m.display.restored, 1) << c.what;
  }
}

TEST(PagerTest, AnythingButACommandWordEndsTheViewer) {
  const std::vector<std::vector<std::string>> endings = {
      {kEsc}, {kEnter, kEsc}, {"a", kEsc}, {"a", "b", kEsc}};
  for (const auto& keys : endings) {
    Machine m;
    m.keys.keys.assign(keys.begin(), keys.end());
    m.keys.keys.push_back(" ");  // never reached
    EXPECT_EQ(m.runTime.Run(m.viewer), 0);
    // Only the extra space may be left: of the four keys queued for a, b, Esc, three are taken.
    EXPECT_EQ(m.keys.keys.size(), 1u);
    EXPECT_EQ(Dump(m.screen), kStartView);
  }
}

TEST(PagerTest, OnlyPagesOneToThreeAreEverNumbered) {
  Machine m;
  std::vector<int> pages;
  // Runs before the key takes effect, so the first reading is 1 and the tenth space's result is
  // not recorded.
  m.keys.onKey = [&](const std::string&) { pages.push_back(m.screen.At(25, 7).character - '0'); };
  m.Run(std::vector<std::string>(10, " "));
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1}));
}

}  // namespace
}  // namespace morvel
