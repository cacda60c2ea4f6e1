#pragma once

#include <string_view>

#include "platform/windows/console/Console.h"
#include "platform/windows/console/Text.h"

namespace morvel {

// The run time's text on standard output: on the console at the cursor of the viewer's buffer,
// code page 437's bytes as their glyphs; redirected, the bytes as they are.
class TextOutput {
 public:
  // `console` where standard output is the console's, else `redirected`.
  TextOutput(Console* console, HandleOutput* redirected)
      : console_(console), redirected_(redirected) {}

  void Write(std::string_view text);

 private:
  Console* console_;
  HandleOutput* redirected_;
};

}  // namespace morvel
