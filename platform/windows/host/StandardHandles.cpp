/*
 * Ties the process's standard input and output to the screen, the keys and the run time's host.
 * Each handle is tested once, and the two answers choose between console and redirected parts.
 * Later members are built from earlier ones, so their order in the class matters.
 */
#include "platform/windows/host/StandardHandles.h"

#include "platform/windows/host/ConsoleKeys.h"
#include "platform/windows/host/RedirectedInput.h"

namespace morvel {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  // GetConsoleMode fails on a file or a pipe, so its success tells a console.
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

StandardHandles::StandardHandles(TextScreen& screen)
    : in_(GetStdHandle(STD_INPUT_HANDLE)),
      out_(GetStdHandle(STD_OUTPUT_HANDLE)),
      inputIsConsole_(IsConsole(in_)),
      outputIsConsole_(IsConsole(out_)),
      console_(inputIsConsole_ ? in_ : nullptr, outputIsConsole_ ? out_ : nullptr),
      presenter_(screen, console_),
      redirected_(outputIsConsole_ ? std::nullopt : std::optional<HandleOutput>(out_)),
      text_(outputIsConsole_ ? &console_ : nullptr, redirected_ ? &*redirected_ : nullptr),
      report_(presenter_, console_, text_, outputIsConsole_),
      keys_(MakeKeys()),
      host_(inputIsConsole_, outputIsConsole_, presenter_, text_, report_, *keys_) {
  if (outputIsConsole_) {
    presenter_.Resize(console_.Size());
    screen.SetClient(&presenter_);
  } else {
    screen.RedirectOutput(&*redirected_);
  }
}

std::unique_ptr<KeyPort> StandardHandles::MakeKeys() {
  if (inputIsConsole_) return std::make_unique<ConsoleKeys>(in_, console_, presenter_);
  return std::make_unique<RedirectedInput>(in_, [this] { presenter_.DrawFrame(); });
}

void StandardHandles::Finish() {
  // The destructor calls this too; the flag keeps the report from being written twice.
  if (finished_) return;
  finished_ = true;
  report_.Finish();
}

}  // namespace morvel
