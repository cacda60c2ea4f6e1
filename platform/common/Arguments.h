#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace morvel {

// The two questions the viewer answers about itself; a long option may be shortened to any
// prefix that names only one of them, as getopt_long takes it.
enum class Question { kNone, kHelp, kVersion };

// What the arguments (those after the program's name) ask. The viewer takes no file and no
// option: only these two questions, the first asked answered; "--" ends the options, and
// whatever follows it is an argument too. An argument it does not understand is named by its
// place, the first of them.
struct Asked {
  Question question = Question::kNone;
  std::optional<std::size_t> unexpected;
};
Asked AskedBy(std::span<const std::string_view> arguments);

// Whether the arguments ask anything at all: none, or only "--", run the viewer.
bool AsksSomething(std::span<const std::string_view> arguments);

}  // namespace morvel
