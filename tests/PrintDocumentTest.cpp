#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "runtime/ErrorNumbers.h"
#include "runtime/Printer.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"
#include "tests/Fakes.h"
#include "tests/Sheet.h"
#include "viewer/DocumentText.h"
#include "viewer/PrintDocument.h"

namespace morvel {
namespace {

using test::FakePrinterPort;
using test::PrintedSheet;

const std::string kMargin(10, ' ');

struct PrintSetup {
  TextScreen screen;
  test::FakeHost host;
  RunTime runTime{host, screen};
  DocumentText document;
  FakePrinterPort port;
  Printer printer{port};
};

TEST(PrintDocumentTest, PrintsLines1To59TwiceTheSame) {
  PrintSetup s;
  const std::string expected = PrintedSheet();
  PrintDocument(s.runTime, s.document, s.printer);
  EXPECT_EQ(s.port.bytes, expected);
  EXPECT_EQ(s.port.writes, static_cast<int>(expected.size()));  // one write per byte
  EXPECT_EQ(s.document.ReadCursor(), 60);
  PrintDocument(s.runTime, s.document, s.printer);
  EXPECT_EQ(s.port.bytes, expected + expected);
  EXPECT_EQ(s.port.opens, 1);
  EXPECT_EQ(s.port.ended, (std::vector<int>{0, 0}));  // each told whole once it is
}

TEST(PrintDocumentTest, AFailureCutsTheLineAndLeavesNoError) {
  const std::string expected = PrintedSheet();
  for (int failAt : {1, 12, 13, 500, static_cast<int>(expected.size())}) {
    PrintSetup s;
    s.port.failAt = failAt;
    s.port.failure = failAt % 2 ? 24 : 57;
    PrintDocument(s.runTime, s.document, s.printer);  // returns normally
    EXPECT_EQ(s.port.bytes, expected.substr(0, static_cast<std::size_t>(failAt - 1))) << failAt;
    EXPECT_EQ(s.runTime.CurrentError(), 0);
    EXPECT_EQ(s.port.writes, failAt);  // nothing after the failing byte
    EXPECT_EQ(s.port.ended, std::vector<int>{s.port.failure}) << failAt;  // told cut short
  }
  // A printer that cannot be opened, and memory running out in the middle of a print: the
  // port hears of each, so that a spooler drops what it has.
  PrintSetup s;
  s.port.openError = 68;
  PrintDocument(s.runTime, s.document, s.printer);
  struct OutOfMemory : FakePrinterPort {
    int WriteByte(std::uint8_t) override {
      if (++writes == 40) throw std::bad_alloc();
      return 0;
    }
  } starved;
  Printer starvedPrinter(starved);
  PrintDocument(s.runTime, s.document, starvedPrinter);
  EXPECT_EQ(s.port.ended, std::vector<int>{68});
  EXPECT_EQ(starved.ended, std::vector<int>{kOutOfStringSpace});
}

TEST(PrintDocumentTest, APrintAfterOneCutAtColumn70LeavesOneEmptyPaperLine) {
  PrintSetup s;
  s.port.failAt = 12 + 70 + 1;  // line 2's carriage return
  PrintDocument(s.runTime, s.document, s.printer);
  EXPECT_EQ(s.printer.Column(), 70);
  s.port.bytes.clear();
  s.port.failAt = 0;
  PrintDocument(s.runTime, s.document, s.printer);
  const std::string expected = PrintedSheet();
  EXPECT_EQ(s.port.bytes, kMargin + "\r\n" + expected.substr(10));
}

}  // namespace
}  // namespace morvel
