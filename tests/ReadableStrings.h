/*
 * Supplies a fixed set of terminal strings in which every filled-in control is a tag in angle
 * brackets, so that expected output in a test can be read and compared as plain text.
 */
#pragma once

#include "platform/unix/terminal/TerminalStrings.h"

namespace morvel::test {

// A terminal's control strings that read as what they do; cursor moves 0-based.
inline TerminalStrings ReadableStrings(int colours = 16, bool utf8 = true) {
  // The parameters use terminfo notation: %p1 takes the first argument and %d prints it in
  // decimal, so arguments 4 and 9 turn the cursor move into "<4,9>". The designated initializers
  // must keep the order in which TerminalStrings declares its members.
  return TerminalStrings{.enterScreen = "<enter>",
                         .exitScreen = "<exit>",
                         .hideCursor = "<hide>",
                         .showCursor = "<show>",
                         .clearScreen = "<clear>",
                         .resetAttributes = "<reset>",
                         .bold = "<bold>",
                         .blink = "<blink>",
                         .reverse = "<reverse>",
                         .keypadOn = "<keypad>",
                         .keypadOff = "<nokeypad>",
                         .cursorAddress = "<%p1%d,%p2%d>",
                         .foreground = "<fg%p1%d>",
                         .background = "<bg%p1%d>",
                         .eraseCharacters = "<erase%p1%d>",
                         .eraseToEnd = "",
                         .cursorRight = "",
                         .colours = colours,
                         .xtermModes = true,
                         .utf8 = utf8};
}

}  // namespace morvel::test
