/*
 * Readies the screen's cursor and colours before a restart that must not return.
 */
#include "viewer/ErrorTrap.h"

#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"

namespace morvel {

void ErrorTrap(TextScreen& screen) {
  screen.SetCursor(25, 1, 0);
  screen.SetColours(TextScreen::kRed, TextScreen::kLightGrey);
  RestartProgram();
}

}  // namespace morvel
