/*
 * Joins fixed lines, the caller's own lines and the caller's line end into whole strings, and
 * leaves writing them out to the caller. The functions keep no state, and one synopsis serves both
 * the help and the message for an unexpected argument, so the two agree.
 */
#include "platform/common/FrontDoor.h"

namespace morvel::front_door {
namespace {

constexpr std::string_view kSynopsis = "morvel [--help | --version]";

// The last line gets its end too, so calls can follow one another; an empty span adds nothing.
void AppendLines(std::string& out, std::span<const std::string_view> lines,
                 std::string_view lineEnd) {
  for (const std::string_view line : lines) {
    out += line;
    out += lineEnd;
  }
}

}  // namespace

std::string Help(std::span<const std::string_view> versionLines,
                 std::span<const std::string_view> printerLines, std::string_view lineEnd) {
  static constexpr std::string_view kLines[] = {
      "Shows the information sheet of the Zarbo Slot Machine game, 23 lines a page.",
      "",
      "Keys:",
      "  PgDn, Space  next page (past the last page, page 1 again)",
      "  PgUp         previous page",
      "  Home         page 1",
      "  P            print lines 1 to 59 (the printer: LPT1, below)",
      "  Esc          quit",
      "",
      "Options:",
      "  --help       show this help and end",
  };
  // One empty line adds a bare line end, which parts the options from the printer's lines.
  static constexpr std::string_view kBlank[] = {""};
  std::string out = "Usage: " + std::string(kSynopsis);
  out += lineEnd;
  AppendLines(out, kLines, lineEnd);
  // These follow the --help line directly and read as further options, so they need its indent.
  AppendLines(out, versionLines, lineEnd);
  AppendLines(out, kBlank, lineEnd);
  AppendLines(out, printerLines, lineEnd);
  return out;
}

std::string Version(std::string_view version, std::string_view lineEnd) {
  static constexpr std::string_view kLines[] = {
      "Copyright (C) 2026 the morvel developers",
      "License MIT (Expat) <https://opensource.org/license/mit/>.",
      "This is free software: you are free to change and redistribute it.",
      "There is NO WARRANTY, to the extent permitted by law.",
  };
  std::string out = "morvel ";
  out += version;
  out += lineEnd;
  AppendLines(out, kLines, lineEnd);
  return out;
}

std::string UnexpectedArgument(std::string_view argument) {
  return "morvel: unexpected argument '" + std::string(argument) +
         "'; usage: " + std::string(kSynopsis);
}

}  // namespace morvel::front_door
