#pragma once

#include <string>

#include "runtime/RunTime.h"
#include "viewer/DocumentText.h"

namespace morvel {

class Keyboard;
class Printer;
class PrinterPort;
class TextScreen;

// Every variable of the program; a restart clears them all, the error trap among them.
struct ViewerVariables {
  float page = 0;
  float firstLine = 0;
  float lastLine = 0;  // always firstLine + 22
  std::string lineText;
  std::string skipText;
  std::string command;
  float maxLength = 0;
  // Never assigned: KeyEdit's cursor placements at row 0 raise "Illegal function call".
  float fieldRow = 0;
  float fieldColumn = 0;
  ProgramErrorTrap errorTrap;
};

// The pager: shows the document 23 lines a page and acts on KeyEdit's command words.
//
// Three roads lead back to page 1 through the run time's error trap (ErrorTrap, which restarts
// the program) rather than through the code here:
// - PgDn or Space on page 3: the next page's read of line 72 raises "Out of DATA";
// - End and Ctrl+Backspace, and Left and Backspace after a character key: KeyEdit places the
//   cursor at `fieldRow`, which is never set and so 0, and that raises "Illegal function call";
// - any other run-time error, such as memory running out.
class Viewer : public Program {
 public:
  Viewer(TextScreen& screen, Keyboard& keyboard, Printer& printer, RunTime& runTime)
      : screen_(screen), keyboard_(keyboard), printer_(printer), runTime_(runTime) {}

  void Main() override { ViewerMain(); }
  void ClearVariables() override;
  ProgramErrorTrap& ErrorTrapSlot() override { return variables_.errorTrap; }

  const ViewerVariables& Variables() const { return variables_; }
  const DocumentText& Document() const { return document_; }

 private:
  [[noreturn]] void ViewerMain();
  void FirstPage();
  void ShowPage();
  void DrawLegend();
  void PageBack();

  TextScreen& screen_;
  Keyboard& keyboard_;
  Printer& printer_;
  RunTime& runTime_;
  DocumentText document_;
  ViewerVariables variables_;
};

// The program, on every platform: the viewer on `screen` until it ends, its run-time errors
// reported through `host`, its keys from `keyboard`, its prints to `port`; its exit status.
int RunViewer(TextScreen& screen, RunTimeHost& host, Keyboard& keyboard, PrinterPort& port);

}  // namespace morvel
