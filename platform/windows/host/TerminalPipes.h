#pragma once

#include <string_view>

#include "platform/windows/console/Windows.h"

namespace morvel {

// Whether a pipe's name is one of the pseudo-terminal pipes that Cygwin and MSYS2 terminals
// (mintty, Git Bash) give their programs in place of a console: "\msys-HEX-ptyN-from-master",
// "\cygwin-HEX-ptyN-to-master" and the like.
bool IsTerminalPipeName(std::wstring_view name);
// Whether `handle` is such a pipe.
bool IsTerminalPipe(HANDLE handle);

}  // namespace morvel
