/*
 * Tells a terminal's pipe from other pipes by its name alone, which the system gives for the
 * handle.
 */
#include "platform/windows/host/TerminalPipes.h"

namespace morvel {

bool IsTerminalPipeName(std::wstring_view name) {
  if (name.starts_with(L"\\")) name.remove_prefix(1);
  if (!name.starts_with(L"msys-") && !name.starts_with(L"cygwin-")) return false;
  const std::size_t pty = name.find(L"-pty");
  if (pty == std::wstring_view::npos) return false;
  // For "\msys-1a2b-pty3-to-master" this leaves "3-to-master"; the digits then go, leaving
  // "-to-master".
  name.remove_prefix(pty + 4);
  const std::size_t digits = name.find_first_not_of(L"0123456789");
  // No digit after "-pty", or nothing after the digits, is no match.
  if (digits == 0 || digits == std::wstring_view::npos) return false;
  name.remove_prefix(digits);
  return name.starts_with(L"-from-master") || name.starts_with(L"-to-master");
}

bool IsTerminalPipe(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_PIPE) {
    return false;
  }
  // The name's length in bytes, then its characters, unterminated.
  alignas(FILE_NAME_INFO) unsigned char buffer[sizeof(FILE_NAME_INFO) + 512 * sizeof(WCHAR)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  // A name too long for the buffer fails here and counts as no terminal pipe.
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return false;
  return IsTerminalPipeName(
      std::wstring_view(info->FileName, info->FileNameLength / sizeof(WCHAR)));
}

}  // namespace morvel
