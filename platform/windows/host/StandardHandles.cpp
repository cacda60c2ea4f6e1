#include "platform/windows/host/StandardHandles.h"

#include "platform/windows/console/Text.h"
#include "platform/windows/host/ConsoleKeys.h"
#include "platform/windows/host/RedirectedInput.h"
#include "runtime/Cp437.h"

namespace morvel {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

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

bool IsTerminalPipeName(std::wstring_view name) {
  if (name.starts_with(L"\\")) name.remove_prefix(1);
  if (!name.starts_with(L"msys-") && !name.starts_with(L"cygwin-")) return false;
  const std::size_t pty = name.find(L"-pty");
  if (pty == std::wstring_view::npos) return false;
  name.remove_prefix(pty + 4);
  const std::size_t digits = name.find_first_not_of(L"0123456789");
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
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return false;
  return IsTerminalPipeName(
      std::wstring_view(info->FileName, info->FileNameLength / sizeof(WCHAR)));
}

void HandleOutput::Write(std::string_view bytes) {
  while (!bytes.empty() && error_ == 0) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      error_ = GetLastError();
    } else if (written == 0) {
      error_ = ERROR_WRITE_FAULT;
    }
    bytes.remove_prefix(written);
  }
}

StandardHandles::StandardHandles(TextScreen& screen)
    : in_(GetStdHandle(STD_INPUT_HANDLE)),
      out_(GetStdHandle(STD_OUTPUT_HANDLE)),
      inputIsConsole_(IsConsole(in_)),
      outputIsConsole_(IsConsole(out_)) {
  console_.emplace(inputIsConsole_ ? in_ : nullptr, outputIsConsole_ ? out_ : nullptr);
  presenter_.emplace(screen, *console_);
  if (outputIsConsole_) {
    presenter_->Resize(console_->Size());
    screen.SetClient(&*presenter_);
  } else {
    output_.emplace(out_);
    screen.RedirectOutput(&*output_);
  }
  if (inputIsConsole_) {
    keys_ = std::make_unique<ConsoleKeys>(in_, *console_, *presenter_);
  } else {
    keys_ = std::make_unique<RedirectedInput>(in_, [this] { presenter_->DrawFrame(); });
  }
}

void StandardHandles::Finish() {
  if (finished_) return;
  finished_ = true;
  presenter_->DrawFrame();
  console_->GiveBack();
  if (!report_.empty()) Write(report_);  // where the page went with the viewer's buffer
}

void StandardHandles::Write(std::string_view text) {
  if (outputIsConsole_) {
    console_->WriteText(Wide(text));
  } else if (output_) {
    output_->Write(text);
  }
}

void StandardHandles::WriteFatalReport(std::string_view report) {
  presenter_->DrawFrame();
  Write(report);
  if (outputIsConsole_) report_ = report;
}

void StandardHandles::WriteConsole(std::string_view text) {
  presenter_->DrawFrame();
  Write(text);
}

void StandardHandles::WriteError(std::string_view line) {
  ErrorOutput errors;
  errors.Write(line);
}

}  // namespace morvel
