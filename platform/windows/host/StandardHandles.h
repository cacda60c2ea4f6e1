#pragma once

#include <memory>
#include <optional>

#include "platform/windows/console/Console.h"
#include "platform/windows/console/ConsolePresenter.h"
#include "platform/windows/console/Text.h"
#include "platform/windows/console/Windows.h"
#include "platform/windows/host/FatalReport.h"
#include "platform/windows/host/Host.h"
#include "platform/windows/host/TextOutput.h"
#include "runtime/Keyboard.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"

namespace morvel {

// The process's standard handles wired for `screen`: the console taken where input and output
// are the console's, the screen in it (or its text written to redirected output), the keys
// typed in it (or the bytes of redirected input) and the run time's host. Whatever way the
// program ends, the console is restored, once.
class StandardHandles {
 public:
  explicit StandardHandles(TextScreen& screen);
  ~StandardHandles() { Finish(); }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

  KeyPort& Keys() { return *keys_; }
  RunTimeHost& Host() { return host_; }
  // The console restored, and a fatal report shown again on the user's buffer; once.
  void Finish();
  // The viewer's buffer written whole at the next frame: something else wrote in it.
  void RedrawScreen() { presenter_.Redraw(); }
  // The error that kept the console from being taken, or that writing redirected output
  // ended in; 0 for none.
  DWORD ConsoleError() const { return console_.Error(); }
  DWORD OutputError() const { return redirected_ ? redirected_->Error() : 0; }

 private:
  std::unique_ptr<KeyPort> MakeKeys();

  HANDLE in_, out_;
  bool inputIsConsole_, outputIsConsole_;
  Console console_;
  ConsolePresenter presenter_;
  std::optional<HandleOutput> redirected_;  // standard output where it is no console
  TextOutput text_;
  FatalReport report_;
  std::unique_ptr<KeyPort> keys_;  // typed in the console, or redirected input's bytes
  morvel::Host host_;
  bool finished_ = false;
};

}  // namespace morvel
