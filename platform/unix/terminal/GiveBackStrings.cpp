#include "platform/unix/terminal/GiveBackStrings.h"

#include <algorithm>

#include "platform/unix/terminal/TerminalInfo.h"

namespace morvel {

std::vector<TerminalMode> TerminalModes(const TerminalStrings& strings) {
  std::vector<TerminalMode> modes = {{strings.enterScreen, strings.exitScreen},
                                     {strings.keypadOn, strings.keypadOff}};
  // xterm: Alt sends Esc first, so Alt+key is told apart; the user's own setting is kept.
  if (strings.xtermModes) modes.push_back({"\x1b[?1036s\x1b[?1036h", "\x1b[?1036r"});
  modes.push_back({strings.hideCursor, strings.showCursor});
  return modes;
}

std::string TakeString(const TerminalStrings& strings) {
  std::string out;
  for (const TerminalMode& mode : TerminalModes(strings)) out += mode.take;
  return out;
}

namespace {

// Every mode undone, in reverse order.
std::string ModesGivenBack(const TerminalStrings& strings) {
  std::string out;
  const auto modes = TerminalModes(strings);
  for (auto mode = modes.rbegin(); mode != modes.rend(); ++mode) out += mode->giveBack;
  return out;
}

// GiveBackString, with the modes' restoring made once for every row.
std::string GiveBackAt(const TerminalStrings& strings, int shownRows, const std::string& modes) {
  // The shell goes on below the page, on a line of its own, whether or not the terminal has
  // a screen of its own for the program.
  const std::string below = FormatCapability(strings.cursorAddress, std::max(shownRows, 1) - 1, 0);
  std::string out;
  out.reserve(strings.resetAttributes.size() + below.size() + 2 + modes.size());
  out += strings.resetAttributes;
  out += below;
  out += "\r\n";
  out += modes;
  return out;
}

// `strings` for 1 to 25 rows, `modes` after each.
void MakeAll(std::array<std::string, 25>& strings, const TerminalStrings& terminal,
             const std::string& modes) {
  for (std::size_t rows = 1; rows <= strings.size(); ++rows) {
    strings[rows - 1] = GiveBackAt(terminal, static_cast<int>(rows), modes);
  }
}

}  // namespace

std::string GiveBackString(const TerminalStrings& strings, int shownRows) {
  return GiveBackAt(strings, shownRows, ModesGivenBack(strings));
}

GiveBackStrings::GiveBackStrings(const TerminalStrings& strings) {
  MakeAll(plain_, strings, ModesGivenBack(strings));
}

void GiveBackStrings::AddPop(const TerminalStrings& strings, std::string_view pop) {
  if (!popping_[0].empty()) return;
  MakeAll(popping_, strings, std::string(pop) + ModesGivenBack(strings));
}

const std::string& GiveBackStrings::Written(int shownRows, bool popped) const {
  const int rows = std::clamp(shownRows, 1, static_cast<int>(plain_.size()));
  return (popped ? popping_ : plain_)[static_cast<std::size_t>(rows - 1)];
}

}  // namespace morvel
