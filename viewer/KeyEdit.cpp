/*
 * Runs a key loop that edits a string in place, keeping the cursor's position and the length as
 * counts beside it. Each pass polls for a key, waits when there is none, then splits on the key
 * string's size: one character goes to the first switch, two to the second. Command keys overwrite
 * the string with a word and return, Esc returns it as it stands, and the remaining keys go round
 * the loop again.
 */
#include "viewer/KeyEdit.h"

#include "runtime/Keyboard.h"
#include "runtime/PcKeys.h"
#include "runtime/TextScreen.h"

namespace morvel {
namespace {

// The first or last n characters; all of them when n reaches the length.
std::string First(const std::string& text, float n) {
  return text.substr(0, static_cast<std::size_t>(n));
}
std::string Last(const std::string& text, float n) {
  // Comparing first matters: the sizes are unsigned, so subtracting a count larger than the text
  // would wrap round.
  const auto count = static_cast<std::size_t>(n);
  return count >= text.size() ? text : text.substr(text.size() - count);
}

}  // namespace

void KeyEdit(Keyboard& keyboard, TextScreen& screen, std::string& command, float maxLength,
             float fieldRow, float fieldColumn) {
  float editPos = static_cast<float>(command.size());
  float editLength = editPos;
  // The sum is formed first, then row and column are each rounded.
  auto placeCursor = [&](float column) {
    screen.SetCursor(RoundCoordinate(fieldRow), RoundCoordinate(column), std::nullopt);
  };
  for (;;) {
    const std::string keyText = keyboard.PollKey();
    if (keyText.empty()) {
      keyboard.WaitForKey();
      continue;
    }
    // An extended key is a NUL and then its code, so the code is read from index 1; the unsigned
    // cast keeps codes above 127 positive.
    const bool keyExtended = keyText.size() == 2;
    const int keyCode = static_cast<unsigned char>(keyText[keyExtended ? 1 : 0]);

    if (!keyExtended) {
      switch (keyCode) {
        case pc::kEnter:  // a word for the moment Esc is pressed, not a command
          command = command::kReturn;
          continue;
        case pc::kSpace: command = command::kPageDown; return;
        case 'P':
        case 'p': command = command::kPrint; return;
        case pc::kEsc:  // the buffer goes back as it is
          return;
        case pc::kCtrlBackspace: {
          const float blanks = editLength;
          command.clear();
          editPos = 0;
          placeCursor(fieldColumn);
          screen.WriteLine(std::string(static_cast<std::size_t>(blanks), ' '));
          editLength = 0;
          placeCursor(fieldColumn);
          continue;
        }
        case pc::kBackspace:
          if (editLength > 0 && editPos > 0) {
            // Drops the character left of the cursor: with "abcd" and editPos 2, First gives "a",
            // Last gives "cd", and editPos ends at 1.
            command = First(command, editPos - 1) + Last(command, editLength - editPos);
            editLength = editLength - 1;
            editPos = editPos - 1;
            placeCursor(fieldColumn);
            // The text is one shorter now, so the blank wipes its old last character off the
            // screen.
            screen.WriteLine(command + " ");
            placeCursor(fieldColumn + editPos);
          }
          continue;
        default:
          // Space, P and p have returned above, so typing can't put them in the field; a full
          // field ignores the key.
          if (keyCode >= 32 && keyCode <= 126 && maxLength > editLength) {
            command = First(command, editPos) + static_cast<char>(keyCode) +
                      Last(command, editLength - editPos);
            editLength = editLength + 1;
            editPos = editPos + 1;
          }
          continue;
      }
    }

    switch (keyCode) {
      case pc::kLeft:
        if (editPos > 0) {
          editPos = editPos - 1;
          placeCursor(fieldColumn + editPos);
        }
        break;
      case pc::kRight:
        if (editPos < editLength) {
          editPos = editPos + 1;
          placeCursor(fieldColumn + editPos);
        }
        break;
      case pc::kPgUp: command = command::kPageUp; return;
      case pc::kPgDn: command = command::kPageDown; return;
      case pc::kEnd:
        editPos = editLength;
        placeCursor(fieldColumn + editPos);
        break;
      case pc::kHome: command = command::kFirstPage; return;
      case pc::kDel:
        if (editLength > 0 && editPos < editLength) {
          // Drops the character at the cursor: "abcd" with editPos 2 keeps "ab" and the last 4 - 2
          // - 1 = 1, "d"; editPos stays.
          command = First(command, editPos) + Last(command, editLength - editPos - 1);
          editLength = editLength - 1;
          placeCursor(fieldColumn);
          screen.WriteLine(command + " ");
          placeCursor(fieldColumn + editPos);
        }
        break;
      default:  // Up, Down and every other key without a character do nothing
        break;
    }
  }
}

}  // namespace morvel
