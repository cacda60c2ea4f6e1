/*
 * Chooses for input and for output separately between the console and a plain byte stream, and
 * wires the screen and the keys to match. With console output, the page goes out as cells through
 * the presenter and messages as text through the console; redirected output gets its bytes
 * unchanged. Finish draws the last frame before it gives the console back.
 */
#include "platform/windows/host/StandardHandles.h"

#include "platform/windows/host/ConsoleKeys.h"
#include "platform/windows/host/RedirectedInput.h"
#include "runtime/Cp437.h"

namespace morvel {
namespace {

// GetConsoleMode fails on files and pipes, which tells them from a console.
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

void HandleOutput::Write(std::string_view bytes) {
  // WriteFile may take only part of the bytes: if 60 of 100 are written, the next pass offers the
  // other 40.
  while (!bytes.empty() && error_ == 0) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      error_ = GetLastError();
    } else if (written == 0) {
      // A success that wrote nothing would otherwise repeat this loop without end.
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
  // Both objects are made even for redirected handles, so later calls need no check; a null handle
  // makes the console leave that side alone.
  console_.emplace(inputIsConsole_ ? in_ : nullptr, outputIsConsole_ ? out_ : nullptr);
  presenter_.emplace(screen, *console_);
  if (outputIsConsole_) {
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
  // The destructor calls this again after an explicit call; the flag keeps the report from being
  // repeated twice.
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
  // Drawing also places the cursor, which is where the console then writes the text.
  presenter_->DrawFrame();
  Write(report);
  if (outputIsConsole_) report_ = report;
}

void StandardHandles::WriteConsole(std::string_view text) {
  presenter_->DrawFrame();
  Write(text);
}

void StandardHandles::WriteError(std::string_view line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

}  // namespace morvel
