#include "console/Keyboard.h"
#include "console/Printer.h"
#include "console/RunTime.h"
#include "console/TextScreen.h"
#include "platform/Console.h"
#include "platform/PrinterDevice.h"
#include "viewer/ViewerMain.h"

int main() {
  using namespace morvel;
  Console console;  // gives the terminal back however main is left
  TextScreen screen;
  console.Attach(screen);
  Keyboard keyboard = console.InputIsTerminal() ? Keyboard(static_cast<KeyPort&>(console))
                                                : Keyboard(static_cast<ByteSource&>(console));
  PrinterDevice printerDevice(PrinterDevice::PathFromEnvironment());
  Printer printer(printerDevice);
  RunTime runTime(console, screen);
  runTime.AddChannel(printer);
  keyboard.KeyboardStart();
  Viewer viewer(screen, keyboard, printer, runTime);
  const int exitCode = runTime.Run(viewer);
  console.Finish();
  return exitCode;
}
