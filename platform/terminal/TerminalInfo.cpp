#include "platform/terminal/TerminalInfo.h"

#include <curses.h>
#include <term.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "platform/input/KeyTables.h"

namespace morvel {
namespace {

constexpr const char* kAnsiCursorAddress = "\x1b[%i%p1%d;%p2%dH";

// terminfo's padding, "$<5>" or "$<2*/>", is for terminals on slow lines; we send none.
std::string WithoutPadding(std::string text) {
  for (auto start = text.find("$<"); start != std::string::npos; start = text.find("$<", start)) {
    const auto end = text.find('>', start);
    if (end == std::string::npos) break;
    if (text.find_first_not_of("0123456789.*/ ", start + 2) != end) {
      start += 2;
      continue;
    }
    text.erase(start, end - start + 1);
  }
  return text;
}

// A string capability of the loaded entry, read by term.h's name for it (no lookup by name).
std::string Capability(const char* value, const char* fallback) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return fallback;
  return WithoutPadding(value);
}

// The terminfo entry of the terminal at `fd`, loaded for as long as this lives.
class LoadedEntry {
 public:
  explicit LoadedEntry(int fd) {
    int error = 0;
    loaded_ = setupterm(nullptr, fd, &error) == OK;
  }
  ~LoadedEntry() {
    if (loaded_ && cur_term != nullptr) del_curterm(cur_term);
  }
  LoadedEntry(const LoadedEntry&) = delete;
  LoadedEntry& operator=(const LoadedEntry&) = delete;
  bool Loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};

// GNU screen passes its environment on from the terminal it started in, COLORTERM too, but
// drops 24-bit colour.
bool InsideGnuScreen() {
  const char* term = std::getenv("TERM");
  return std::getenv("STY") != nullptr ||
         (term != nullptr && std::string_view(term).starts_with("screen") &&
          std::getenv("TMUX") == nullptr);
}

// terminfo's RGB or Tc, where an entry is loaded; else COLORTERM, unless it is inherited by a
// terminal that drops 24-bit colour.
bool HasDirectColour(const LoadedEntry* entry) {
  if (entry != nullptr &&
      (tigetflag(const_cast<char*>("RGB")) > 0 || tigetflag(const_cast<char*>("Tc")) > 0)) {
    return true;
  }
  if (InsideGnuScreen()) return false;
  const char* colorterm = std::getenv("COLORTERM");
  const std::string_view value = colorterm != nullptr ? colorterm : "";
  return value == "truecolor" || value == "24bit";
}

}  // namespace

std::string FormatCapability(const std::string& capability, int a, int b) {
  const char* text = tiparm(capability.c_str(), a, b);
  return text ? WithoutPadding(text) : "";
}

TerminalDescription DescribeTerminal(int fd, bool utf8) {
  TerminalDescription d;
  TerminalStrings& s = d.strings;
  s.utf8 = utf8;
  const LoadedEntry entry(fd);
  if (!entry.Loaded()) {
    // No terminfo entry: speak the control sequences nearly every terminal knows.
    s.enterScreen = "\x1b[?1049h";
    s.exitScreen = "\x1b[?1049l";
    s.hideCursor = "\x1b[?25l";
    s.showCursor = "\x1b[?25h";
    s.clearScreen = "\x1b[H\x1b[2J";
    s.resetAttributes = "\x1b[0m";
    s.bold = "\x1b[1m";
    s.blink = "\x1b[5m";
    s.cursorAddress = kAnsiCursorAddress;
    s.foreground = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
    s.background = "\x1b[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m";
    s.eraseCharacters = "\x1b[%p1%dX";
    s.eraseToEnd = "\x1b[K";
    s.cursorRight = "\x1b[%p1%dC";
    s.colours = 8;
    s.directColour = HasDirectColour(nullptr);
    return d;
  }
  s.enterScreen = Capability(enter_ca_mode, "");
  s.exitScreen = Capability(exit_ca_mode, "");
  s.hideCursor = Capability(cursor_invisible, "");
  s.showCursor = Capability(cursor_normal, "");
  s.clearScreen = Capability(clear_screen, "\x1b[H\x1b[2J");
  s.resetAttributes = Capability(exit_attribute_mode, "\x1b[0m");
  s.bold = Capability(enter_bold_mode, "");
  s.blink = Capability(enter_blink_mode, "");
  s.keypadOn = Capability(keypad_xmit, "");
  s.keypadOff = Capability(keypad_local, "");
  // A terminal that cannot place the cursor (dumb, a printing terminal) gets plain text.
  s.placesCursor = Capability(cursor_address, "") != "";
  s.cursorAddress = Capability(cursor_address, kAnsiCursorAddress);
  s.foreground = Capability(set_a_foreground, "\x1b[3%p1%dm");
  s.background = Capability(set_a_background, "\x1b[4%p1%dm");
  if (back_color_erase) {
    s.eraseCharacters = Capability(erase_chars, "");
    if (!s.eraseCharacters.empty()) s.eraseToEnd = Capability(clr_eol, "");
  }
  s.cursorRight = Capability(parm_right_cursor, "");
  s.colours = std::max<int>(max_colors, 8);
  s.directColour = HasDirectColour(&entry);

  // In the order of keys::kTerminfoKeys, which names them.
  const char* const keyStrings[] = {key_up,    key_down,  key_left, key_right, key_home, key_end,
                                    key_ppage, key_npage, key_ic,   key_dc,    key_btab, key_enter,
                                    key_f1,    key_f2,    key_f3,   key_f4,    key_f5,   key_f6,
                                    key_f7,    key_f8,    key_f9,   key_f10,   key_f11,  key_f12};
  static_assert(std::size(keyStrings) == std::size(keys::kTerminfoKeys));
  for (std::size_t i = 0; i < std::size(keyStrings); ++i) {
    std::string sequence = Capability(keyStrings[i], "");
    if (sequence.size() > 1 && sequence[0] == '\x1b') {
      d.keys.emplace(std::move(sequence), keys::kTerminfoKeys[i].Key());
    }
  }
  return d;
}

}  // namespace morvel
