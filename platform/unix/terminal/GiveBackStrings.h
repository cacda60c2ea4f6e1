#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unix/terminal/TerminalStrings.h"

namespace morvel {

// The settings the program changes in a terminal while it has it, in the order it takes them;
// giving back undoes them in reverse.
std::vector<TerminalMode> TerminalModes(const TerminalStrings& strings);
std::string TakeString(const TerminalStrings& strings);
// Every mode undone, the colours reset and the cursor on a line of its own below the page,
// whose last row is row `shownRows` of the terminal.
std::string GiveBackString(const TerminalStrings& strings, int shownRows);

// What giving the terminal back writes, made before the terminal is taken, for every number of
// rows the screen may be shown with: nothing of it is made at the end, where a signal handler
// may be the one that writes it.
class GiveBackStrings {
 public:
  GiveBackStrings() = default;
  explicit GiveBackStrings(const TerminalStrings& strings);

  // What giving back writes for a screen shown with `shownRows` rows (1 to 25); with `popped`,
  // the pop that AddPop made first, where the terminal has state of its own to undo before the
  // modes (the keyboard protocol's flags).
  const std::string& Written(int shownRows, bool popped) const;
  // Makes, once, the strings that write `pop` before the modes.
  void AddPop(const TerminalStrings& strings, std::string_view pop);

 private:
  std::array<std::string, 25> plain_;
  std::array<std::string, 25> popping_;
};

}  // namespace morvel
