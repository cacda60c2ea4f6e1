#include "console/Keyboard.h"
#include "console/Printer.h"
#include "console/RunTime.h"
#include "console/TextScreen.h"
#include "platform/Console.h"
#include "platform/PrinterConnection.h"
#include "viewer/ViewerMain.h"

int main() {
  using namespace morvel;
  Console console;  // gives the terminal back however main is left
  TextScreen screen;
  console.Attach(screen);
  Keyboard keyboard = console.InputIsTerminal() ? Keyboard(static_cast<KeyPort&>(console))
                                                : Keyboard(static_cast<ByteSource&>(console));
  const auto printerConnection = ConnectPrinter(PrinterFromEnvironment());
  Printer printer(*printerConnection);
  // A spooled job is handed over once the printer has been quiet for a while.
  console.SetIdleTask([&] { return printerConnection->ReleaseDue(); },
                      [&] { printerConnection->Release(); });
  RunTime runTime(console, screen);
  runTime.AddChannel(printer);
  keyboard.KeyboardStart();
  Viewer viewer(screen, keyboard, printer, runTime);
  const int exitCode = runTime.Run(viewer);
  console.Finish();
  return exitCode;
}
