#pragma once

// The print helper, the one program of morvel that links libcups: `morvel-cups [QUEUE [TITLE]]`
// (QUEUE empty or absent: the user's default destination; TITLE: each job's, "morvel" unless
// given). The viewer starts it at its first print to a "cups:" queue and writes the printer's
// bytes to its standard input, as it would to a device, each byte kEscape doubled; kEscape and
// another byte is one of the viewer's words, in order with the bytes around it. The helper
// answers on its standard output: kReady once the queue is open and takes jobs, and again each
// time the print service has taken a print; or, when it fails, an error number followed by the
// reason in words (at most 255 bytes, all in one write), and then it ends with that number as
// its exit status.
//
// The helper keeps a print's bytes until the viewer's word says how the print ended:
// kPrintComplete hands them over as one job, in one request, which counts as taken only once the
// print service has answered it with success; a request cut short on the way is one the print
// service never takes. kPrintCut drops them, and nothing of them reaches the print service. When
// its input ends, the helper drops what it keeps and ends with status 0, at once: a viewer that has
// gone leaves nothing behind.
namespace morvel::print_helper {

constexpr const char* kProgram = "morvel-cups";
constexpr unsigned char kReady = 0;
constexpr unsigned char kEscape = 0xFF;
constexpr unsigned char kPrintComplete = 'c';
constexpr unsigned char kPrintCut = 'x';
// Opening the queue, or handing a print over, gives up after this long, whatever the print
// server does.
constexpr int kRequestTimeoutMs = 3000;

}  // namespace morvel::print_helper
