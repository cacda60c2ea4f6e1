#include "viewer/ErrorTrap.h"

#include "console/RunTime.h"
#include "console/TextScreen.h"

namespace morvel {

void ErrorTrap(TextScreen& screen) {
  screen.SetCursor(25, 1, 0);
  screen.SetColours(4, 7);
  RestartProgram();
}

}  // namespace morvel
