#pragma once

// The print helper, the one program of morvel that links libcups: `morvel-cups [QUEUE]`
// (QUEUE empty or absent: the user's default destination). The viewer starts it at its first
// print to a "cups:" queue and writes the printer's bytes to its standard input, as it would
// to a device. The helper answers on its standard output, one byte each: kReady once the queue
// is open and takes jobs, or an error number when it fails, and then it ends with that number
// as its exit status. It starts a job at the first byte, hands it over after kReleaseAfterMs
// without a byte and when its input closes, and then ends with status 0.
namespace morvel::print_helper {

constexpr const char* kProgram = "morvel-cups";
constexpr unsigned char kReady = 0;
// Every request to the print server gives up after this long.
constexpr int kRequestTimeoutMs = 3000;
constexpr int kReleaseAfterMs = 2000;

}  // namespace morvel::print_helper
