/*
 * Runs KeyEdit on scripted keys and a text screen held in memory, then checks the field's text,
 * the error number raised and where the cursor stood. Each case fills a Field and passes it
 * through the fixture's Edit or straight to KeyEdit, which changes the text in place. Tests that
 * watch the screen hook onKey, which runs before a key takes effect, so each record shows what the
 * previous key did.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/Keyboard.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"
#include "tests/Fakes.h"
#include "tests/ScreenDump.h"
#include "viewer/KeyEdit.h"

namespace morvel {
namespace {

using namespace test;

// Row 0 is no valid cursor row, so with these defaults a key that places the cursor raises an
// error.
struct Field {
  std::string command;
  float maxLength = 1;
  float row = 0;
  float column = 0;
};

class KeyEditTest : public ::testing::Test {
 protected:
  KeyEditTest() {
    screen.SetScreenMode(0);
    screen.SetColours(15, 1);
    screen.ClearScreen();
  }
  // Returns the error number KeyEdit raised, or 0.
  int Edit(Field& field, std::vector<std::string> typed) {
    // Replaces whatever an earlier case left unread when an error cut it short.
    keys.keys.assign(typed.begin(), typed.end());
    try {
      KeyEdit(keyboard, screen, field.command, field.maxLength, field.row, field.column);
    } catch (const RunTimeError& error) {
      return error.Number();
    }
    return 0;
  }
  TextScreen screen;
  ScriptedKeys keys;
  // Built from keys, so it has to be declared after it.
  Keyboard keyboard{keys};
};

TEST_F(KeyEditTest, ThePagersOneCharacterField) {
  const struct {
    std::vector<std::string> keys;
    const char* command;
  } cases[] = {
      {{kEsc}, ""},
      {{kEnter, kPgDn}, "pd"},
      {{kEnter, kEsc}, "rtn"},
      {{"A", "B", kEsc}, "A"},     // the second character finds the field full
      {{kEnter, "A", kEsc}, "A"},  // replaces "rtn": both slices are empty
      {{"A", kEnter, "B", kEsc}, "rtn"},
      {{"A", kPgUp}, "pu"},  // a command key replaces whatever was typed
      {{" "}, "pd"},
      {{"P"}, "p"},
      {{"p"}, "p"},
      {{kHome}, "bgn"},
      {{Scan(80), kEsc}, ""},  // Down is not P
      {{Scan(13), Scan(27), Scan(32), Scan(112), Scan(8), kEsc}, ""},
      {{"\t", "\x01", Scan(45), Scan(59), Scan(0), "\x03", Scan(72), kEsc}, ""},
      {{"\x08", kRight, kDel, kEsc}, ""},  // nothing to delete, nowhere to go: no placement
  };
  for (const auto& c : cases) {
    Field field;
    // At row 0, a result of 0 also proves that none of these keys placed the cursor.
    EXPECT_EQ(Edit(field, c.keys), 0) << c.command;
    EXPECT_EQ(field.command, c.command);
  }
}

TEST_F(KeyEditTest, PlacingTheCursorAtRowZeroRaisesIllegalFunctionCall) {
  // Only the last key of each list places the cursor, so the list is used up when the error comes.
  // End and DEL do so even in an empty field.
  const std::vector<std::vector<std::string>> placing = {
      {kEnd}, {"\x7f"}, {"a", kLeft}, {"a", "\x08"}};
  for (const auto& typed : placing) {
    Field field;
    EXPECT_EQ(Edit(field, typed), 5);
    EXPECT_TRUE(keys.keys.empty());
  }
}

TEST_F(KeyEditTest, EditingAFieldDrawsOnlyOnDeletion) {
  Field field{"", 10, 5, 20};
  // Backspace turns "abc" into "ac", b goes back in before c, and Del then removes c.
  keys.keys = {"a", "b", "c", kLeft, "\x08", "b", kDel, kEsc};
  std::vector<std::string> seen;
  keys.onKey = [&](const std::string& key) {
    seen.push_back(test::RowText(screen, 5) + "@" + std::to_string(screen.CursorRow()) + "," +
                   std::to_string(screen.CursorColumn()) + " before " +
                   testing::PrintToString(key));
  };
  KeyEdit(keyboard, screen, field.command, field.maxLength, field.row, field.column);
  EXPECT_EQ(field.command, "ab");
  // Columns 1 to 19, left of the field's start at column 20.
  const std::string pad(19, ' ');
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "@1,1 before \"a\"", "@1,1 before \"b\"", "@1,1 before \"c\"",
                      "@1,1 before \"\\0K\"",               // typing echoes nothing
                      "@5,22 before \"\\b\"",               // Left: column 20 + 2
                      pad + "ac@5,21 before \"b\"",         // "ac", a blank, a line end
                      pad + "ac@5,21 before \"\\0S\"",      // b is in the buffer, not shown
                      pad + "ab@5,22 before \"\\x1B\""}));  // Del drew "ab" and a blank
}

TEST_F(KeyEditTest, TheColumnIsRoundedAfterTheSumTiesToEven) {
  Field field{"", 5, 3, 2.5f};
  std::vector<int> columns;
  keys.onKey = [&](const std::string&) { columns.push_back(screen.CursorColumn()); };
  EXPECT_EQ(Edit(field, {"x", kLeft, kRight, kEsc}), 0);
  // Left gives 2.5 + 0, rounded to 2, and Right gives 2.5 + 1 = 3.5, rounded to 4; rounding before
  // the sum would give 3.
  EXPECT_EQ(columns, (std::vector<int>{1, 1, 2, 4}));
}

}  // namespace
}  // namespace morvel
