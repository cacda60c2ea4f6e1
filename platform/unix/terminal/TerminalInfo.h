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

// Reads the terminal named by TERM from terminfo; an xterm-like terminal where none is found.
// The entry is loaded only while it is read: what it describes is copied out.
TerminalDescription DescribeTerminal(int fd, bool utf8);

}  // namespace morvel
