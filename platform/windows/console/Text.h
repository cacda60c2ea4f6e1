#pragma once

#include <string>
#include <string_view>

#include "platform/windows/console/Windows.h"
#include "runtime/TextScreen.h"

namespace morvel {

// UTF-8, the program's own text, from Windows' UTF-16, and back.
std::string Utf8(std::wstring_view text);
std::wstring Utf16(std::string_view utf8);

// The system's words for `error`, in the user's language, lower case first and without the
// closing full stop; "error N" where the system has none.
std::string Reason(DWORD error);

// Standard error: on a console the text's characters through the console's own UTF-16 calls
// (its code page would garble any that are not ASCII), anywhere else the UTF-8 bytes as they
// are.
class ErrorOutput : public ByteSink {
 public:
  void Write(std::string_view utf8) override;
};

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
