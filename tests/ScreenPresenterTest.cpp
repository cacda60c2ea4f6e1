#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/unix/terminal/ScreenPresenter.h"
#include "runtime/TextScreen.h"
#include "tests/ReadableStrings.h"

namespace morvel {
namespace {

using test::ReadableStrings;

// A frame's start after the terminal is taken: everything drawn again.
const std::string kTakeScreen = "<reset><clear>";

std::string Frame(ScreenPresenter& presenter) {
  std::string out;
  presenter.DrawFrame(out);
  return out;
}

// The first frame's first run, after clearing the screen.
std::string FirstRun(const std::string& frame, std::size_t length) {
  return frame.substr(kTakeScreen.size(), length);
}

// A screen of blanks in `attribute` with `text` at row 1, column 1; the first frame is taken.
struct Presented {
  Presented(TerminalStrings strings, int foreground, int background, std::string_view text,
            int rows = 25)
      : presenter(screen, std::move(strings)) {
    screen.SetClient(&presenter);
    presenter.Resize(rows, 80);
    screen.SetScreenMode(0);
    screen.SetColours(foreground, background);
    screen.ClearScreen();
    screen.WriteText(text);
    first = Frame(presenter);
  }
  TextScreen screen;
  ScreenPresenter presenter;
  std::string first;
};

std::string BlankRow(int row, const std::string& attribute) {
  return "<" + std::to_string(row) + ",0>" + attribute + "<erase80>";
}

TEST(ScreenPresenterTest, SixteenColoursMapThePcOrderToAnsi) {
  Presented p(ReadableStrings(16), 15, 1, "AB");  // bright white on blue
  const std::string attribute = "<reset><fg15><bg4>";
  std::string expected = kTakeScreen + "<0,0>" + attribute + "AB<erase78>";
  for (int row = 2; row <= 25; ++row) expected += BlankRow(row - 1, "");
  EXPECT_EQ(p.first, expected);
  p.screen.SetColours(4, 7);  // red on light grey: only the colours that change
  p.screen.SetCursor(3, 5, std::nullopt);
  p.screen.WriteText("x");
  EXPECT_EQ(Frame(p.presenter), "<2,4><fg1><bg7>x");
}

TEST(ScreenPresenterTest, EightColoursShowBrightForegroundsInBold) {
  Presented p(ReadableStrings(8), 15, 1, "A");
  const std::string run = "<0,0><reset><bold><fg7><bg4>A";
  EXPECT_EQ(FirstRun(p.first, run.size()), run);
  p.screen.SetColours(4, 7);
  p.screen.WriteText("b");
  EXPECT_EQ(Frame(p.presenter), "<0,1><reset><fg1><bg7>b");  // bold off needs a reset
}

// Without colours, as a monochrome PC screen: bright white in bold, a light background (the
// legend, the page number) in reverse video, and no colour sequence at all.
TEST(ScreenPresenterTest, WithoutColoursLightBackgroundsAreReverseVideoAndBrightIsBold) {
  TerminalStrings strings = ReadableStrings(0);
  strings.foreground = strings.background = "";
  Presented p(std::move(strings), 15, 1, "A");
  const std::string run = "<0,0><reset><bold>A";
  EXPECT_EQ(FirstRun(p.first, run.size()), run);
  p.screen.SetColours(4, 7);
  p.screen.WriteText("b");
  p.screen.SetColours(0, 7);
  p.screen.WriteText("c");  // the same style: nothing to send
  EXPECT_EQ(Frame(p.presenter), "<0,1><reset><reverse>bc");
  EXPECT_EQ(p.first.find("<fg"), std::string::npos);
}

TEST(ScreenPresenterTest, DirectColourSendsTheVgaPalette) {
  TerminalStrings strings = ReadableStrings(256);
  strings.directColour = true;
  Presented p(std::move(strings), 15, 1, "A");
  const std::string run = "<0,0>\x1b[0m\x1b[38;2;255;255;255m\x1b[48;2;0;0;170mA";
  EXPECT_EQ(FirstRun(p.first, run.size()), run);
}

// mlterm and others drop an SGR of many parameters: foreground and background go apart, and
// no SGR has more than the five of a 24-bit colour.
TEST(ScreenPresenterTest, NoSgrHasMoreThanFiveParameters) {
  for (bool direct : {true, false}) {
    TerminalStrings strings = ReadableStrings(16);
    strings.directColour = direct;
    strings.resetAttributes = "\x1b[0m";
    strings.foreground = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
    strings.background = "\x1b[4%p1%dm";
    Presented p(std::move(strings), 15, 1, "page");
    // The legend's colours, a blinking one (foreground 16 and up) and the page's again.
    for (auto [foreground, background] : {std::pair{4, 7}, {0, 7}, {20, 4}, {15, 1}}) {
      p.screen.SetColours(foreground, background);
      p.screen.WriteText("x");
    }
    const std::string frames = p.first + Frame(p.presenter);
    int sgrs = 0;
    for (auto at = frames.find("\x1b["); at != std::string::npos;
         at = frames.find("\x1b[", at + 1)) {
      const auto end = frames.find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos || frames[end] != 'm') continue;
      const std::string parameters = frames.substr(at + 2, end - at - 2);
      ++sgrs;
      EXPECT_LE(std::count(parameters.begin(), parameters.end(), ';') + 1, 5) << parameters;
      EXPECT_FALSE(parameters.find("38") != std::string::npos &&
                   parameters.find("48") != std::string::npos)
          << parameters;
    }
    EXPECT_GE(sgrs, 6) << "direct " << direct;
  }
}

TEST(ScreenPresenterTest, CodePage437GlyphsAsUtf8OrAscii) {
  // A glyph outside ASCII may take two cells in some terminals: what follows it is placed.
  EXPECT_NE(Presented(ReadableStrings(16), 7, 0, "\x18\x19\xdb")
                .first.find("\u2191<0,1>\u2193<0,2>\u2588<0,3>"),
            std::string::npos);
  EXPECT_NE(Presented(ReadableStrings(16, false), 7, 0, "\x18\x19\xdb").first.find("^v#"),
            std::string::npos);
}

TEST(ScreenPresenterTest, OnlyWhatChangedGoesOut) {
  Presented p(ReadableStrings(16), 15, 1, "hello world");
  EXPECT_EQ(Frame(p.presenter), "");  // nothing changed
  p.screen.SetCursor(1, 7, std::nullopt);
  p.screen.WriteText("W");
  EXPECT_EQ(Frame(p.presenter), "<0,6>W");
  p.screen.SetCursor(1, 1, std::nullopt);
  p.screen.WriteText("HELLO");  // cells 1-5; the gap before 7 is short, so one run
  p.screen.WriteText(" ");
  p.screen.WriteText("w");
  EXPECT_EQ(Frame(p.presenter), "<0,0>HELLO w");
}

// The legend goes first where the terminal already draws in its colours: the frame changes
// colours once, not twice (back to the legend's after the page's).
TEST(ScreenPresenterTest, TheLegendGoesFirstWhereItsColoursAreTheOnesInUse) {
  Presented p(ReadableStrings(16), 15, 1, "A");
  p.screen.SetColours(0, 7);  // black on light grey, as the page number is
  p.screen.SetCursor(25, 1, std::nullopt);
  p.screen.WriteText("P");
  EXPECT_EQ(Frame(p.presenter), "<24,0><fg0><bg7>P");
  p.screen.SetCursor(25, 2, std::nullopt);
  p.screen.WriteText("Q");
  p.screen.SetColours(15, 1);
  p.screen.SetCursor(1, 1, std::nullopt);
  p.screen.WriteText("B");
  EXPECT_EQ(Frame(p.presenter), "<24,1>Q<0,0><fg15><bg4>B");
}

TEST(ScreenPresenterTest, ATerminalOf24RowsShowsScreenRows2To25) {
  Presented p(ReadableStrings(16), 15, 1, "row one", 24);
  p.screen.SetCursor(25, 1, std::nullopt);
  p.screen.WriteText("legend");
  EXPECT_EQ(p.first.find("row one"), std::string::npos);
  EXPECT_EQ(Frame(p.presenter), "<23,0>legend");
}

TEST(ScreenPresenterTest, HiddenNothingIsDrawnUntilARedrawDrawsEverything) {
  Presented p(ReadableStrings(16), 15, 1, "A");
  p.presenter.Hide();
  p.screen.WriteText("B");
  EXPECT_EQ(Frame(p.presenter), "");  // given back: nothing more is drawn
  p.presenter.Redraw();
  EXPECT_TRUE(Frame(p.presenter).starts_with(kTakeScreen + "<0,0>"));
}

// The ANSI strings, as terminfo gives them for xterm.
TerminalStrings Ansi() {
  TerminalStrings s = ReadableStrings(16);
  s.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  s.eraseCharacters = "\x1b[%p1%dX";
  s.cursorRight = "\x1b[%p1%dC";
  s.eraseToEnd = "\x1b[K";
  return s;
}

// Moves to the next row by LF (where the line sends it as CR LF) or to the right by cuf where
// they are shorter, and a blank tail to the row's end as one erase where the terminal is just
// as wide.
TEST(ScreenPresenterTest, ShortMovesAndErasesWhereTheyAreShorter) {
  Presented p(Ansi(), 15, 1, "");
  p.presenter.SetNewlineReturns(true);
  for (int row = 10; row <= 11; ++row) {
    p.screen.SetCursor(row, 10, std::nullopt);
    p.screen.WriteText("abc");
  }
  p.screen.SetCursor(11, 40, std::nullopt);
  p.screen.WriteText("x");
  EXPECT_EQ(Frame(p.presenter), "\x1b[10;10Habc\n\x1b[9Cabc\x1b[27Cx");
  p.screen.SetCursor(10, 10, std::nullopt);
  p.screen.WriteText("   ");
  EXPECT_EQ(Frame(p.presenter), "\x1b[10;10H\x1b[K");
  // Without CR LF for LF, or in a wider terminal, the long forms.
  Presented plain(Ansi(), 15, 1, "");
  plain.screen.SetCursor(2, 1, std::nullopt);
  plain.screen.WriteText("ab");
  plain.screen.SetCursor(3, 1, std::nullopt);
  plain.screen.WriteText("cd");
  EXPECT_EQ(Frame(plain.presenter), "\x1b[2;1Hab\x1b[3;1Hcd");
  Presented wide(Ansi(), 15, 1, "abcdefghij");
  wide.presenter.SetNewlineReturns(true);
  wide.presenter.Resize(25, 100);
  Frame(wide.presenter);
  wide.screen.SetCursor(1, 1, std::nullopt);
  wide.screen.WriteText("          ");
  EXPECT_EQ(Frame(wide.presenter).find("\x1b[K"), std::string::npos);
}

// A row's text moves up with it as the page scrolls; what a scroll blanked is erased at once.
TEST(ScreenPresenterTest, ScrolledRowsKeepTheirTextAndTheirBlankEnds) {
  Presented p(Ansi(), 15, 1, "");
  p.screen.SetCursor(24, 1, std::nullopt);
  for (int line = 0; line < 24; ++line) p.screen.WriteLine("");  // every row blanked by a scroll
  EXPECT_EQ(Frame(p.presenter), "");
  const std::string text(70, 'a');
  p.screen.WriteLine(text);
  p.screen.WriteLine("b");
  EXPECT_EQ(Frame(p.presenter), "\x1b[22;1H" + text + "\x1b[23;1Hb");
  p.screen.WriteLine("");
  p.screen.WriteLine("");
  EXPECT_EQ(Frame(p.presenter),
            "\x1b[20;1H" + text + "\x1b[21;1Hb\x1b[22;1H\x1b[K\x1b[23;1H\x1b[K");
}

}  // namespace
}  // namespace morvel
