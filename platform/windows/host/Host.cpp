#include "platform/windows/host/Host.h"

#include "platform/windows/console/Text.h"

namespace morvel {

void Host::WriteConsole(std::string_view text) {
  presenter_.DrawFrame();  // the page as it is now, then the text
  output_.Write(text);
}

void Host::WriteError(std::string_view line) {
  ErrorOutput errors;
  errors.Write(line);
}

}  // namespace morvel
