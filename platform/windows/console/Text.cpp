/*
 * Converts text between UTF-8 and Windows' UTF-16, words system errors and writes bytes out.
 * Reason returns its text through Utf8, and ErrorOutput goes through Utf16 when standard error is
 * a console. Both Write methods go on after a partial write, but ErrorOutput drops a failure while
 * HandleOutput keeps it for Error().
 */
#include "platform/windows/console/Text.h"

#include <algorithm>
#include <cwctype>

namespace morvel {

std::string Utf8(std::wstring_view text) {
  // The first call only measures, the second fills. The length is passed explicitly, so no closing
  // null is counted or written.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

std::wstring Utf16(std::string_view utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  // Size 0 means empty input or a failed call; both give an empty string.
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  }
  return out;
}

std::string Reason(DWORD error) {
  wchar_t text[512];
  // Language 0: the user's, else the system's, as Windows itself picks.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, 512, nullptr);
  // A failed call gives length 0, so nothing is read from the unset array and the number is used
  // below.
  std::wstring reason(text, length);
  // A message such as "Access is denied." with its line break ends up as "access is denied".
  while (!reason.empty() && (std::iswspace(reason.back()) || reason.back() == L'.')) {
    reason.pop_back();
  }
  if (reason.empty()) return "error " + std::to_string(error);
  reason[0] = static_cast<wchar_t>(std::towlower(reason[0]));
  return Utf8(reason);
}

void ErrorOutput::Write(std::string_view utf8) {
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (errors == nullptr || errors == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  // The call succeeds only for a console, which makes it the test for one.
  if (GetConsoleMode(errors, &mode)) {
    const std::wstring text = Utf16(utf8);
    WriteConsoleW(errors, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  while (!utf8.empty()) {
    if (!WriteFile(errors, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    utf8.remove_prefix(written);
  }
}

void HandleOutput::Write(std::string_view bytes) {
  while (!bytes.empty() && error_ == 0) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      error_ = GetLastError();
    } else if (written == 0) {
      // The call succeeded, so an error has to be chosen here to end the loop.
      error_ = ERROR_WRITE_FAULT;
    }
    bytes.remove_prefix(written);
  }
}

}  // namespace morvel
