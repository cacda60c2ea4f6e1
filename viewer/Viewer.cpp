/*
 * Runs a pager loop that draws a window of document lines, draws the legend, waits for a command
 * word and moves the window. Window bounds and the document's read cursor are separate state that
 * must agree: ShowPage reads onward from wherever the cursor stands, so every move leaves it just
 * before firstLine. RunViewer wires the parts together and hands control to the run time, which
 * enters through Main.
 */
#include "viewer/Viewer.h"

#include "runtime/Keyboard.h"
#include "runtime/Printer.h"
#include "runtime/TextScreen.h"
#include "viewer/ErrorTrap.h"
#include "viewer/KeyEdit.h"
#include "viewer/PrintDocument.h"

namespace morvel {
namespace {

constexpr float kPageLength = 23;
constexpr float kWindowSpan = 22;  // from the first to the last line of a window
// 22 lines to the old first line plus 23 for a page: a window ending at 46 gives a new first line
// of 1.
constexpr float kBackStep = 45;    // from the old last line to the new first line
constexpr int kDisplayColumn = 10;
constexpr int kLegendRow = 25;

}  // namespace

void Viewer::ClearVariables() {
  variables_ = ViewerVariables{};
  document_ = DocumentText{};
}

void Viewer::ViewerMain() {
  ViewerVariables& v = variables_;
  v.page = 1;
  screen_.SetScreenMode(0);
  screen_.SetColours(TextScreen::kBrightWhite, TextScreen::kBlue);
  screen_.ClearScreen();
  // The trap is kept in the variables that a restart clears, so it has to be armed on each pass
  // through here.
  runTime_.ArmErrorTrap(v.errorTrap, [this] { ErrorTrap(screen_); });
  FirstPage();
  for (;;) {
    ShowPage();
    DrawLegend();
    v.command = "";
    v.maxLength = 1;
    KeyEdit(keyboard_, screen_, v.command, v.maxLength, v.fieldRow, v.fieldColumn);
    if (v.command == command::kPrint) {
      PrintDocument(runTime_, document_, printer_);
      // Printing moves the shared read cursor, so the window returns to page 1 with a rewind.
      FirstPage();
    } else if (v.command == command::kFirstPage) {
      FirstPage();
    } else if (v.command == command::kPageDown) {
      // No rewind: the read cursor already stands on the new first line.
      v.firstLine = v.firstLine + kPageLength;
      v.lastLine = v.firstLine + kWindowSpan;
      v.page = v.page + 1;
    } else if (v.command == command::kPageUp) {
      PageBack();
    } else {
      // Any word other than the four above ends the program.
      EndProgram();
    }
  }
}

void Viewer::FirstPage() {
  document_.Rewind();
  variables_.firstLine = 1;
  variables_.lastLine = kPageLength;
  variables_.page = 1;
}

// The page area is never cleared: each line end scrolls the page in from the bottom.
void Viewer::ShowPage() {
  ViewerVariables& v = variables_;
  const float limit = v.lastLine;
  for (float line = v.firstLine; line <= limit; line = line + 1) {
    v.lineText = document_.ReadLine();
    screen_.SetCursor(std::nullopt, kDisplayColumn, std::nullopt);
    screen_.WriteLine(v.lineText);
  }
}

void Viewer::DrawLegend() {
  screen_.SetCursor(kLegendRow, 1, 0);
  screen_.SetColours(TextScreen::kRed, TextScreen::kLightGrey);
  // Blanks the start of the row, where the page number is written afterwards.
  screen_.WriteText("       ");
  screen_.WriteText("  ESC = QUIT  P = PRINT  PAGEUP ");
  screen_.WriteText("\x18");
  screen_.WriteText(" PAGEDOWN ");
  screen_.WriteText("\x19");
  screen_.WriteText("   SPCBAR = ");
  screen_.WriteText("\x19");
  screen_.WriteText("   HOME = Page 1");
  screen_.SetCursor(kLegendRow, 1, std::nullopt);
  screen_.SetColours(TextScreen::kBlack, TextScreen::kLightGrey);
  screen_.WriteText("PAGE ");
  screen_.WriteNumber(variables_.page);
  // Restores the page colours, which ShowPage relies on without setting them.
  screen_.SetColours(TextScreen::kBrightWhite, TextScreen::kBlue);
}

// Reading only goes forward, so going back means rewinding and skipping. From page 3 (47 to 69)
// the window becomes 24 to 46 and 23 lines are skipped; on page 1 the clamps keep 1 to 23.
void Viewer::PageBack() {
  ViewerVariables& v = variables_;
  document_.Rewind();
  v.firstLine = v.lastLine - kBackStep;
  if (v.firstLine < 1) v.firstLine = 1;
  v.lastLine = v.lastLine - kPageLength;
  if (v.lastLine < kPageLength) v.lastLine = kPageLength;
  if (v.firstLine > kPageLength) {
    const float skipCount = v.firstLine - 1;
    for (float line = 1; line <= skipCount; line = line + 1) v.skipText = document_.ReadLine();
  }
  v.page = v.page - 1;
  if (v.page < 1) v.page = 1;
}

int RunViewer(TextScreen& screen, RunTimeHost& host, Keyboard& keyboard, PrinterPort& port) {
  // Declared before the run time and the viewer, so it outlives both.
  Printer printer(port);
  RunTime runTime(host, screen);
  runTime.AddChannel(printer);
  keyboard.KeyboardStart();
  Viewer viewer(screen, keyboard, printer, runTime);
  return runTime.Run(viewer);
}

}  // namespace morvel
