#pragma once

// The print helper, the one program of morvel that links libcups: `morvel-cups [QUEUE [TITLE]]`
// (QUEUE empty or absent: the user's default destination; TITLE: each job's, "morvel" unless
// given). The viewer starts it at its first
// print to a "cups:" queue and writes the printer's bytes to its standard input, as it would
// to a device, each byte kEscape doubled; kEscape and another byte is one of the viewer's
// words, in order with the bytes around it. The helper answers on its standard output:
// kReady once the queue is open and takes jobs, and again each time it has handed a job
// over; or, when it fails, an error number followed by the reason in words (at most 255
// bytes, all in one write), and then it ends with that number as its exit status.
//
// A print's first byte starts a job. kPrintComplete hands the job over: every byte written
// before the word belongs to it, and the next byte starts a new job. A job whose input ends
// without that word (the viewer ended or was killed in the middle of a print) is cancelled,
// never handed over. When its input ends, the helper ends with status 0.
namespace morvel::print_helper {

constexpr const char* kProgram = "morvel-cups";
constexpr unsigned char kReady = 0;
constexpr unsigned char kEscape = 0xFF;
constexpr unsigned char kPrintComplete = 'c';
// Every request to the print server gives up after this long.
constexpr int kRequestTimeoutMs = 3000;

}  // namespace morvel::print_helper
