/*
 * Reads the document text line by line and checks it against expected line lengths, a golden copy
 * and its behaviour at the end of the data. Reading goes through a cursor that each successful
 * ReadLine moves on by one and Rewind sets back to the first line, so the order of calls decides
 * which line is compared. Records gives the same lines without the cursor, each non-empty one
 * still with its leading blank.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/RunTime.h"
#include "tests/Sheet.h"
#include "viewer/DocumentText.h"

namespace morvel {
namespace {

TEST(DocumentTextTest, LinesHaveTheSheetsStructure) {
  std::vector<std::size_t> lengths(DocumentText::kLines, 0);
  auto set = [&](int first, std::vector<std::size_t> values) {
    for (std::size_t i = 0; i < values.size(); ++i) lengths[first - 1 + i] = values[i];
  };
  set(2, {60});
  set(5, {60, 60, 60, 60, 19});
  set(11, {60, 60, 60, 60});
  set(16, {60, 60, 60, 60, 60, 60, 60, 52});
  set(26, {59, 59, 59});
  set(30, {60, 60, 60, 60, 60, 8});
  set(37, {60, 60, 9});
  set(41, {60, 43});
  set(44, {60});
  set(56, {60, 60, 60});
  DocumentText document;
  for (int line = 1; line <= DocumentText::kLines; ++line) {
    const std::string text(document.ReadLine());
    EXPECT_EQ(text.size(), lengths[static_cast<std::size_t>(line - 1)]) << "line " << line;
    EXPECT_EQ(text.find_first_of(",\""), std::string::npos) << "line " << line;
    if (!text.empty()) {
      EXPECT_NE(text.front(), ' ') << "line " << line;
      EXPECT_NE(text.back(), ' ') << "line " << line;
    }
  }
  document.Rewind();
  document.ReadLine();
  EXPECT_EQ(document.ReadLine(), "*                    Zarbo Slot Machine                    *");
  for (int line : {56, 57, 58}) {
    const std::string_view record = DocumentText::Records()[line - 1];
    EXPECT_EQ(record.substr(0, 2), " *");
    EXPECT_EQ(record.back(), '*');
  }
  EXPECT_EQ(DocumentText::Records()[43].back(), '-');
}

// Every line is the golden copy's, letter for letter; each record is it behind one blank.
TEST(DocumentTextTest, TheSheetIsTheGoldenCopy) {
  ASSERT_EQ(std::count(test::kGoldenSheet.begin(), test::kGoldenSheet.end(), '\n'),
            test::kSheetLines + 1);
  DocumentText document;
  for (int line = 1; line <= test::kSheetLines; ++line) {
    const std::string golden = test::LineText(line);
    EXPECT_EQ(document.ReadLine(), golden) << "line " << line;
    const std::string_view record = DocumentText::Records()[static_cast<std::size_t>(line - 1)];
    EXPECT_EQ(record, golden.empty() ? "" : " " + golden) << "line " << line;
  }
}

TEST(DocumentTextTest, ReadingPastTheEndRaisesOutOfDataUntilRewound) {
  DocumentText document;
  for (int line = 1; line <= 71; ++line) document.ReadLine();
  // The second attempt shows that a failed read leaves the cursor at 72 and fails the same way
  // again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      document.ReadLine();
      ADD_FAILURE() << "read a 72nd line";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), 4);
      EXPECT_STREQ(error.what(), "Out of DATA");
    }
    EXPECT_EQ(document.ReadCursor(), 72);
  }
  document.Rewind();
  EXPECT_EQ(document.ReadLine(), "");
  EXPECT_EQ(document.ReadCursor(), 2);
}

TEST(DocumentTextTest, PagesFollowOnWithoutARewind) {
  DocumentText document;
  for (int line = 1; line <= 23; ++line) document.ReadLine();
  // The cursor is the number of the line to be read next: 24 after 23 reads.
  EXPECT_EQ(document.ReadCursor(), 24);
  EXPECT_EQ(document.ReadLine(), "");  // line 24
  EXPECT_EQ(document.ReadLine(), "");  // line 25
  EXPECT_EQ(document.ReadLine().substr(0, 4), "This");
}

}  // namespace
}  // namespace morvel
