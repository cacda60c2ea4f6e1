/*
 * Writes bytes to a handle, repeating WriteFile until none are left or a call fails.
 */
#include "platform/windows/console/HandleOutput.h"

namespace morvel {

void HandleOutput::Write(std::string_view bytes) {
  while (!bytes.empty() && error_ == 0) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      error_ = GetLastError();
    } else if (written == 0) {
      // Without this, a success that wrote nothing would loop forever.
      error_ = ERROR_WRITE_FAULT;
    }
    bytes.remove_prefix(written);
  }
}

}  // namespace morvel
