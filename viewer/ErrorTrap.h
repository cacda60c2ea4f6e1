#pragma once

namespace morvel {

class TextScreen;

// The program-wide error handler: parks the cursor, sets red on light grey, restarts.
[[noreturn]] void ErrorTrap(TextScreen& screen);

}  // namespace morvel
