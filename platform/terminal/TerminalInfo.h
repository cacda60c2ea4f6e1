#pragma once

#include <map>
#include <string>

#include "platform/ScreenPresenter.h"

namespace morvel {

struct TerminalDescription {
  TerminalStrings strings;
  std::map<std::string, std::string> keys;  // the terminal's key strings, as PC key strings
};

// Reads the terminal named by TERM from terminfo; an xterm-like terminal where none is found.
// The strings' cursor and colour functions need the description loaded until this is called.
TerminalDescription DescribeTerminal(int fd, bool utf8);
void ReleaseTerminalDescription();

}  // namespace morvel
