#pragma once

#include <string_view>

#include "platform/windows/console/Windows.h"
#include "runtime/TextScreen.h"

namespace morvel {

// Writes bytes to a handle that is no console (a file, a pipe), all of them; the first
// failure is kept and nothing more is written.
class HandleOutput : public ByteSink {
 public:
  explicit HandleOutput(HANDLE handle) : handle_(handle) {}
  void Write(std::string_view bytes) override;
  DWORD Error() const { return error_; }

 private:
  HANDLE handle_;
  DWORD error_ = 0;
};

}  // namespace morvel
