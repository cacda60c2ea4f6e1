#include "viewer/PrintDocument.h"

#include <string>

#include "runtime/Printer.h"
#include "runtime/RunTime.h"
#include "viewer/DocumentText.h"

namespace morvel {
namespace {

constexpr float kPrintedLines = 59;
constexpr std::string_view kMargin = "          ";

}  // namespace

void PrintDocument(RunTime& runTime, DocumentText& document, Printer& printer) {
  const int error = runTime.WithLocalErrorTrap([&] {
    document.Rewind();
    std::string lineText;
    const float limit = kPrintedLines;
    for (float line = 1; line <= limit; line = line + 1) {
      lineText = document.ReadLine();
      printer.PrinterWrite(kMargin);
      printer.PrinterWriteLine(lineText);
    }
  });
  // The printer sends nothing for it; a print service hands over a whole print, drops a cut one.
  printer.EndPrint(error);
}

}  // namespace morvel
