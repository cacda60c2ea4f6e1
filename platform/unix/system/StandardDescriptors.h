#pragma once

namespace morvel {

// Descriptors 0, 1 and 2 that the process started without are opened on /dev/null, before
// anything else can take their numbers: a pipe that became standard input would be read as
// keys, and page text written into it.
void OpenMissingStandardDescriptors();

}  // namespace morvel
