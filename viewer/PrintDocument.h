#pragma once

namespace morvel {

class DocumentText;
class Printer;
class RunTime;

// Sends document lines 1 to 59 to the printer behind a margin of ten blanks. Any error ends
// the print quietly; it always returns normally, with the read cursor where reading stopped.
void PrintDocument(RunTime& runTime, DocumentText& document, Printer& printer);

}  // namespace morvel
