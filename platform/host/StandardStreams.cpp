/*
 * Sets the process's locale and signal handling, then connects terminal, output, display, event
 * loop, keyboard and host over descriptors 0 and 1.
 */
#include "platform/host/StandardStreams.h"

#include <langinfo.h>

#include <clocale>
#include <string_view>

#include "platform/host/Signals.h"

namespace morvel {
namespace {

constexpr int kIn = 0;
constexpr int kOut = 1;

}  // namespace

StandardStreams::ProcessSetUp::ProcessSetUp() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8 = codeset != nullptr && std::string_view(codeset) == "UTF-8";
  Signals::Install();
}

StandardStreams::StandardStreams(TextScreen& screen)
    : terminal_(kIn, kOut, setUp_.utf8),
      output_(kOut),
      display_(screen, terminal_, output_),
      loop_(kIn),
      keyboard_(terminal_.InputIsTerminal() ? morvel::Keyboard(keys_.emplace(kIn, terminal_, display_, loop_))
                                            : morvel::Keyboard(bytes_.emplace(kIn, display_, loop_))),
      host_(terminal_, display_, output_, keys_ ? &*keys_ : nullptr) {
  // Either keys_ or bytes_ has been filled, depending on whether input is a terminal; only keys_
  // listens to the loop here, and without it the host got null.
  loop_.Listen(display_);
  if (keys_) loop_.Listen(*keys_);
}

}  // namespace morvel
