#include "platform/unix/host/StandardStreams.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/unix/host/RedirectedInput.h"
#include "platform/unix/host/TerminalKeys.h"

namespace morvel {
namespace {

constexpr int kIn = 0;
constexpr int kOut = 1;

// Whether the locale the environment names for characters (LC_ALL, else LC_CTYPE, else LANG)
// is a UTF-8 one. Read from its name: the program converts its characters itself, so nothing
// of the C library's locale is needed.
bool LocaleIsUtf8() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  if (name == nullptr) return false;
  std::string_view codeset(name);
  const auto dot = codeset.find('.');
  if (dot == std::string_view::npos) return false;
  codeset = codeset.substr(dot + 1, codeset.find('@', dot) - dot - 1);
  std::string folded;
  for (char c : codeset) {
    if (c != '-') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

}  // namespace

StandardStreams::StandardStreams(TextScreen& screen, SignalRestore& restore)
    : utf8_(LocaleIsUtf8()),
      terminal_(kIn, kOut, utf8_, restore),
      output_(kOut),
      display_(screen, terminal_, output_),
      jobControl_(display_, kOut),
      report_(display_, output_),
      loop_(kIn),
      keys_(MakeKeys()),
      keyboard_(*keys_),
      host_(terminal_, report_, output_, *keys_) {
  loop_.Listen(jobControl_);
}

std::unique_ptr<KeyPort> StandardStreams::MakeKeys() {
  if (!terminal_.InputIsTerminal()) return std::make_unique<RedirectedInput>(kIn, display_, loop_);
  auto keys = std::make_unique<TerminalKeys>(kIn, terminal_, display_, loop_);
  loop_.Listen(*keys);
  return keys;
}

}  // namespace morvel
