/*
 * Checks, byte for byte, what Printer sends to its port and which column it then reports. The
 * tests drive a real Printer over a FakePrinterPort, which records bytes, counts opens and closes,
 * and can fail at a chosen byte or on opening. PrinterAt first brings the head to a starting
 * column and drops the bytes that took, so a test sees just what follows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/Printer.h"
#include "runtime/RunTime.h"
#include "tests/Fakes.h"
#include "tests/RaisedError.h"
#include "viewer/DocumentText.h"
#include "viewer/PrintDocument.h"

namespace morvel {
namespace {

using test::ErrorOf;
using test::FakePrinterPort;

// The printer with its head at `column`, and what reaches the device from then on.
struct PrinterAt {
  // Moves the head by printing that many dots. The column must stay below 80, since the 80th dot
  // would end the line and set the count back to 0. With 0 nothing is printed, so the channel is
  // not open yet.
  explicit PrinterAt(int column) {
    if (column > 0) printer.PrinterWrite(std::string(static_cast<std::size_t>(column), '.'));
    port.bytes.clear();
  }
  FakePrinterPort port;
  Printer printer{port};
};

const std::string kMargin(10, ' ');
std::string Text(int length, char c = 'x') {
  return std::string(static_cast<std::size_t>(length), c);
}

TEST(PrinterTest, ByteAndColumnRules) {
  // A line holds 80 columns. Text that would pass the edge gets CR LF first: 75 + 10 is 85. Text
  // that just reaches it gets CR LF after: 70 + 10 is 80. From column 0, 100 characters split into
  // 80 and 20 with no line end in front.
  const struct {
    const char* what;
    int column;
    std::function<void(Printer&)> print;
    std::string bytes;
    int columnAfter;
  } cases[] = {
      {"empty line", 0, [](Printer& p) { p.PrinterWriteLine(""); }, "\r\n", 0},
      {"margin and 60 characters", 0,
       [](Printer& p) {
         p.PrinterWrite(kMargin);
         p.PrinterWriteLine(Text(60));
       },
       kMargin + Text(60) + "\r\n", 0},
      {"ten at column 75 go on a new line", 75, [](Printer& p) { p.PrinterWrite(Text(10)); },
       "\r\n" + Text(10), 10},
      {"ten at column 70 fit, then the line ends", 70, [](Printer& p) { p.PrinterWrite(Text(10)); },
       Text(10) + "\r\n", 0},
      {"100 at column 0", 0, [](Printer& p) { p.PrinterWrite(Text(100)); },
       Text(80) + "\r\n" + Text(20), 20},
      {"exactly 80 then the line end", 0, [](Printer& p) { p.PrinterWriteLine(Text(80)); },
       Text(80) + "\r\n\r\n", 0},
      {"CR becomes CR LF", 0, [](Printer& p) { p.PrinterWrite("ab\rcd"); }, "ab\r\ncd", 2},
      {"a LF right after CR is dropped", 0, [](Printer& p) { p.PrinterWrite("ab\r\ncd"); },
       "ab\r\ncd", 2},
      {"a LF elsewhere goes alone", 3, [](Printer& p) { p.PrinterWrite("ab\ncd"); }, "ab\ncd", 7},
      {"backspace at column 0", 0, [](Printer& p) { p.PrinterWrite("\b"); }, "\b", 0},
      {"backspace takes one off", 5, [](Printer& p) { p.PrinterWrite("\b\b"); }, "\b\b", 3},
      {"control bytes never end the line", 79,
       [](Printer& p) {
         // One counted byte would bring column 79 to 80 and end the line, so BEL and ESC must take
         // no column.
         p.PrinterWrite("\a");
         p.PrinterWrite("\x1b");
       },
       "\a\x1b", 79},
      {"bytes above 0x7F are printable", 79, [](Printer& p) { p.PrinterWrite("\xdb"); }, "\xdb\r\n",
       0},
      {"an empty text sends nothing", 40, [](Printer& p) { p.PrinterWrite(""); }, "", 40},
      {"the automatic line end lets the next LF through", 0,
       [](Printer& p) { p.PrinterWrite(Text(80) + "\n"); }, Text(80) + "\r\n", 0},
  };
  for (const auto& c : cases) {
    PrinterAt at(c.column);
    c.print(at.printer);
    EXPECT_EQ(at.port.bytes, c.bytes) << c.what;
    EXPECT_EQ(at.printer.Column(), c.columnAfter) << c.what;
  }
}

TEST(PrinterTest, AFailureInMidLineKeepsWhatWasSentAndTheColumn) {
  PrinterAt at(0);
  // The first three bytes pass and "d" fails, so the column must stop at 3.
  at.port.failAt = 4;
  at.port.failure = 27;
  EXPECT_EQ(ErrorOf([&] { at.printer.PrinterWrite("abcdef"); }), 27);
  EXPECT_EQ(at.port.bytes, "abc");
  EXPECT_EQ(at.printer.Column(), 3);
  EXPECT_TRUE(at.printer.ChannelOpen());  // an error does not close it
  // 3 + 77 is exactly 80, so the line end comes after the text; a column of 4 would have put it
  // before.
  at.printer.PrinterWrite(Text(77));      // fits into the rest of the line
  EXPECT_EQ(at.port.bytes, "abc" + Text(77) + "\r\n");
  at.printer.PrinterWrite(Text(75));
  at.port.bytes.clear();
  at.printer.PrinterWrite(Text(10));  // does not fit
  EXPECT_EQ(at.port.bytes, "\r\n" + Text(10));
  EXPECT_EQ(at.port.opens, 1);
}

TEST(PrinterTest, ALineFeedThatFailedIsNotCountedAsSent) {
  PrinterAt at(0);
  // "a" and CR are bytes 1 and 2.
  at.port.failAt = 3;  // the line feed the layer adds to "a\r"
  EXPECT_EQ(ErrorOf([&] { at.printer.PrinterWrite("a\r"); }), 27);
  at.printer.PrinterWrite("\n");  // so the next one is not dropped
  EXPECT_EQ(at.port.bytes, "a\r\n");
}

TEST(PrinterTest, OpenFailuresRaiseAndTheNextCallTriesAgain) {
  for (int error : {68, 70, 7}) {
    FakePrinterPort port;
    Printer printer(port);
    port.openError = error;
    EXPECT_EQ(ErrorOf([&] { printer.PrinterWriteLine("x"); }), error);
    EXPECT_EQ(port.bytes, "");
    EXPECT_FALSE(printer.ChannelOpen());
    port.openError = 0;
    printer.PrinterWriteLine("x");
    // The failed attempt counts as an open too.
    EXPECT_EQ(port.opens, 2);
    EXPECT_EQ(port.bytes, "x\r\n");
  }
}

TEST(PrinterTest, ClosingSendsNothingAndKeepsTheColumn) {
  // The twelve dots open the channel, so Close has something to close and "y" must open it a
  // second time.
  PrinterAt at(12);
  at.printer.Close();
  EXPECT_EQ(at.port.closes, 1);
  EXPECT_EQ(at.port.bytes, "");
  EXPECT_EQ(at.printer.Column(), 12);
  at.printer.PrinterWrite("y");
  EXPECT_EQ(at.port.opens, 2);
  EXPECT_EQ(at.printer.Column(), 13);
}

}  // namespace
}  // namespace morvel
