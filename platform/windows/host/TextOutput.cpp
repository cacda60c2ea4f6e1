#include "platform/windows/host/TextOutput.h"

#include <string>

#include "runtime/Cp437.h"

namespace morvel {
namespace {

// Text for the console, code page 437's bytes as their glyphs (CR and LF as they are).
std::wstring Wide(std::string_view text) {
  std::wstring wide;
  for (char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    wide += code == '\r' || code == '\n' ? static_cast<wchar_t>(code)
                                         : static_cast<wchar_t>(cp437::ToUnicode(code));
  }
  return wide;
}

}  // namespace

void TextOutput::Write(std::string_view text) {
  if (console_) {
    console_->WriteText(Wide(text));
  } else if (redirected_) {
    redirected_->Write(text);
  }
}

}  // namespace morvel
