#pragma once

#include <string>
#include <string_view>

namespace morvel {

class Keyboard;
class TextScreen;

// The words KeyEdit leaves in its field for the pager's commands.
namespace command {
inline constexpr std::string_view kPageDown = "pd";    // PgDn, Space
inline constexpr std::string_view kPageUp = "pu";      // PgUp
inline constexpr std::string_view kFirstPage = "bgn";  // Home
inline constexpr std::string_view kPrint = "p";        // P, p
// Enter: not a command, only what the field holds if Esc comes next.
inline constexpr std::string_view kReturn = "rtn";
}  // namespace command

// A one-line field editor of at most `maxLength` characters at `fieldRow`, `fieldColumn` that
// returns on a command key. Leaves in `command` one of the command words, or (on Esc) whatever
// the field holds.
void KeyEdit(Keyboard& keyboard, TextScreen& screen, std::string& command, float maxLength,
             float fieldRow, float fieldColumn);

}  // namespace morvel
