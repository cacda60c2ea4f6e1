#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/unix/terminal/TerminalInfo.h"

namespace morvel::test {

// The description of terminal `term`, read as the viewer reads it, in an environment that has
// `environment` besides (and none of the variables it looks at otherwise).
inline TerminalDescription Describe(const char* term,
                                    const std::map<std::string, std::string>& environment = {}) {
  const char* names[] = {"TERM", "COLORTERM",     "INSIDE_EMACS", "STY",     "TMUX",
                         "HOME", "TERMINFO_DIRS", "TERMINFO",     "NO_COLOR"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    unsetenv(name);
  }
  setenv("TERM", term, 1);
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  TerminalDescription description = DescribeTerminal(true);
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  for (const auto& [name, value] : environment) {
    if (!saved.contains(name)) unsetenv(name.c_str());
  }
  return description;
}

}  // namespace morvel::test
