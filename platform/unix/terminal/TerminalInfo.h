#pragma once

#include <map>
#include <string>

#include "platform/unix/terminal/TerminalStrings.h"

namespace morvel {

struct TerminalDescription {
  TerminalStrings strings;
  // The terminal's key strings, as PC key strings.
  std::map<std::string, std::string, std::less<>> keys;
};

// Reads the terminal named by TERM from its compiled terminfo entry; an xterm-like terminal
// where it has no sound one.
TerminalDescription DescribeTerminal(bool utf8);

}  // namespace morvel
