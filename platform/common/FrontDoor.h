#pragma once

#include <span>
#include <string>
#include <string_view>

// What both programs say of themselves before they would run the viewer: their help, their
// version, and the message for an argument they do not take. Each is given without line ends
// where a platform's own lines go in, and `lineEnd` ends every line ("\n", or "\r\n" on
// Windows).
namespace morvel::front_door {

// The help: the usage, the keys, the options (the platform's own lines for --version), then
// the platform's lines on the printer.
std::string Help(std::span<const std::string_view> versionLines,
                 std::span<const std::string_view> printerLines, std::string_view lineEnd);
// "morvel VERSION", then the copyright and the licence.
std::string Version(std::string_view version, std::string_view lineEnd);
// The message on standard error for an argument the viewer does not take, without its line end.
std::string UnexpectedArgument(std::string_view argument);

}  // namespace morvel::front_door
