#pragma once

#include <string>

namespace morvel {

class Keyboard;
class TextScreen;

// A one-line field editor that returns on a command key. Leaves in `command` "pd", "pu",
// "bgn", "p", or (on Esc) whatever the buffer holds.
void KeyEdit(Keyboard& keyboard, TextScreen& screen, std::string& command, float& maxLength,
             float& fieldRow, float& fieldColumn);

}  // namespace morvel
