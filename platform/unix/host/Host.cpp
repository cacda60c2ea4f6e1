/*
 * Writes error lines straight to descriptor 2, ignoring a failed write.
 */
#include "platform/unix/host/Host.h"

#include <unistd.h>

namespace morvel {

void Host::WriteError(std::string_view line) {
  [[maybe_unused]] auto written = write(2, line.data(), line.size());
}

}  // namespace morvel
