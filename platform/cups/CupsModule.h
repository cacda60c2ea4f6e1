#pragma once

// The print service module: the part of morvel that links libcups. The viewer loads it at its
// first print to a "cups:" queue, so that a viewer that never prints there starts without the
// print service's libraries. Each call that fails answers the number of its error.
extern "C" {

struct MorvelCupsQueue;

// Connects to the user's print server and checks that `queue` ("" for the default) exists and
// accepts jobs. Null, with *error set, where it cannot.
MorvelCupsQueue* morvel_cups_open(const char* queue, int* error);
// Adds one byte to the job now open, opening one first where none is.
int morvel_cups_write(MorvelCupsQueue* queue, unsigned char byte);
// Hands the open job over to the print service, if there is one.
void morvel_cups_release(MorvelCupsQueue* queue);
// Releases the job and disconnects.
void morvel_cups_close(MorvelCupsQueue* queue);
}
