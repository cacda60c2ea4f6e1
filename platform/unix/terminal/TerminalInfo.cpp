#include "platform/unix/terminal/TerminalInfo.h"

#include <curses.h>
#include <setjmp.h>
#include <signal.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

#include "platform/unix/input/KeyTables.h"

namespace morvel {
namespace {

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

bool EvaluatesSafely(std::string_view capability);

// A string capability of the loaded entry, read by term.h's name for it (no lookup by name).
// One without parameters that still has terminfo's codes in it (a few keep state in them) goes
// out as terminfo's interpreter gives it.
std::string Capability(const char* value, const char* fallback) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return fallback;
  if (std::string_view(value).find('%') == std::string_view::npos) return WithoutPadding(value);
  if (!EvaluatesSafely(value)) return {};
  const char* text = tiparm(value);
  return text != nullptr ? WithoutPadding(text) : std::string();
}

// A parameterized capability as its text, for FormatCapability.
std::string Parameterized(const char* value) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(value);
}

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether terminfo has an entry for `name` at all, in the places ncurses looks.
bool EntryExists(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  std::vector<std::string> directories;
  if (!Environment("TERMINFO").empty()) directories.emplace_back(Environment("TERMINFO"));
  if (!Environment("HOME").empty())
    directories.push_back(std::string(Environment("HOME")) + "/.terminfo");
  for (std::string_view list = Environment("TERMINFO_DIRS"); !list.empty();) {
    const auto colon = list.find(':');
    directories.emplace_back(list.substr(0, colon));
    list = colon == std::string_view::npos ? "" : list.substr(colon + 1);
  }
  for (const char* standard : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    directories.emplace_back(standard);
  }
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      if (access((directory + "/" + sub + "/" + std::string(name)).c_str(), R_OK) == 0) return true;
    }
  }
  return false;
}

sigjmp_buf readFault;

// Runs `read`, a call of libtinfo's, where the fault it meets in a corrupt or unloadable entry
// cannot end the program: false where it faulted. libtinfo 6.4 faults reading some corrupt
// entries' extended capabilities, and in setupterm when there was no memory for its copy of
// the terminal's name. `read` holds nothing that needs destroying: the fault jumps past it.
template <class Read>
bool Guarded(Read read) {
  struct sigaction guard {
  }, previous{};
  guard.sa_handler = [](int) { siglongjmp(readFault, 1); };
  sigemptyset(&guard.sa_mask);
  guard.sa_flags = SA_NODEFER;
  sigaction(SIGSEGV, &guard, &previous);
  // The mask stays as it is: SA_NODEFER leaves SIGSEGV unblocked in the handler.
  const bool faulted = sigsetjmp(readFault, 0) != 0;
  if (!faulted) read();
  sigaction(SIGSEGV, &previous, nullptr);
  return !faulted;
}

// A capability of the loaded entry by name (libtinfo's lookup, where a corrupt entry can
// fault it); false where it has none. A lookup that faults marks the entry corrupt:
// it is then taken for no entry at all.
bool entryCorrupt = false;
bool Flag(const char* name) {
  volatile int value = 0;
  if (!Guarded([&] { value = tigetflag(const_cast<char*>(name)); })) entryCorrupt = true;
  return value > 0;
}
// A numeric one the same way (the entry's own field is too narrow for 24-bit colour); -1 where
// it has none.
int Number(const char* name) {
  volatile int value = -1;
  if (!Guarded([&] { value = tigetnum(const_cast<char*>(name)); })) entryCorrupt = true;
  return value;
}

// The terminfo entry of the terminal at `fd`, loaded for as long as this lives.
class LoadedEntry {
 public:
  explicit LoadedEntry(int fd) {
    int error = 0;
    loaded_ = SetUp(fd, error);
    // setupterm refuses an entry that says hard-copy (1) or generic (0, as for none at all).
    refused_ = !loaded_ && (error == 1 || (error == 0 && EntryExists(Environment("TERM"))));
  }
  ~LoadedEntry() {
    // A refused entry is loaded too, before it is refused.
    if (cur_term != nullptr) del_curterm(cur_term);
  }
  LoadedEntry(const LoadedEntry&) = delete;
  LoadedEntry& operator=(const LoadedEntry&) = delete;
  bool Loaded() const { return loaded_; }

  // setupterm; throws std::bad_alloc where it faults (no memory for its copy of the name).
  static bool SetUp(int fd, int& error) {
    volatile bool loaded = false;
    if (!Guarded([&] { loaded = setupterm(nullptr, fd, &error) == OK; })) {
      throw std::bad_alloc();  // what it made is left: the program ends
    }
    return loaded;
  }
  // There is an entry, but it describes a printing or a generic terminal.
  bool Refused() const { return refused_; }

 private:
  bool loaded_ = false;
  bool refused_ = false;
};

// Inside Emacs's terminal: it knows the 16 ANSI colours, and takes the rest of an SGR it does
// not know, and private settings, for something else.
bool InsideEmacs() {
  return !Environment("INSIDE_EMACS").empty() || Environment("TERM").starts_with("eterm");
}

// GNU screen passes its environment on from the terminal it started in, COLORTERM too, but
// drops 24-bit colour.
bool InsideGnuScreen() {
  return !Environment("STY").empty() ||
         (Environment("TERM").starts_with("screen") && Environment("TMUX").empty());
}

// terminfo's RGB or Tc, where the entry says so (`entrySays`); else COLORTERM, unless it is
// inherited by a terminal that drops 24-bit colour.
bool HasDirectColour(bool entrySays) {
  if (entrySays) return true;
  if (InsideGnuScreen() || InsideEmacs()) return false;
  const std::string_view value = Environment("COLORTERM");
  return value == "truecolor" || value == "24bit";
}

// kitty calls itself xterm-kitty and knows xterm's screen modes, but not its keyboard settings,
// and logs each one it is sent as unsupported.
bool IsKitty() {
  const std::string_view term = Environment("TERM");
  return term.starts_with("xterm-kitty") || term.starts_with("kitty");
}

// Whether the terminal takes xterm's private modes (the alternate screen, the cursor): xterm
// and the terminals that call themselves xterm, or whose entry says they take xterm's
// extensions (XT); never Emacs's terminal, GNU screen, the Linux console or a VT.
// A terminal with no entry here is taken for an xterm-like one, as it most likely is.
bool TakesXtermModes(bool hasEntry) {
  const std::string_view term = Environment("TERM");
  if (InsideEmacs() || term.starts_with("linux") || term.starts_with("vt") || term == "dumb") {
    return false;
  }
  if (term.starts_with("xterm") || term.find(".xterm") != std::string_view::npos) return true;
  if (term.starts_with("screen")) return false;
  return !hasEntry || Flag("XT");
}

// Whether the terminal may be asked for the progressive keyboard protocol: one that takes
// xterm's private modes, or kitty by its name; never inside tmux or GNU screen, which would
// answer for the terminal outside or not at all.
bool AsksKeyboardProtocol(bool xtermModes) {
  return (xtermModes || (IsKitty() && !InsideEmacs())) && Environment("TMUX").empty() &&
         !InsideGnuScreen() && !Environment("TERM").starts_with("tmux");
}

// NO_COLOR, set and not empty, asks for no colours, whatever the terminal can show
// (https://no-color.org): the screen is drawn as on a terminal without them.
void HonourNoColour(TerminalStrings& s) {
  if (Environment("NO_COLOR").empty()) return;
  s.foreground.clear();
  s.background.clear();
  s.colours = 0;
  s.directColour = false;
  s.rgbParameters = false;
}

// A parameterized capability that terminfo's own interpreter evaluates safely: no string
// parameters (%s, %l: they read an integer as an address), and division only by a constant
// that is neither 0 nor -1.
bool EvaluatesSafely(std::string_view capability) {
  std::string_view previous;  // the operation before, as its text
  for (std::size_t at = 0; at < capability.size(); ++at) {
    if (capability[at] != '%' || at + 1 >= capability.size()) continue;
    const char op = capability[at + 1];
    std::string_view token = capability.substr(at, 2);
    if (op == '{') {
      const auto end = capability.find('}', at);
      if (end == std::string_view::npos) return false;
      token = capability.substr(at, end - at + 1);
    } else if (op == '\'') {
      if (at + 3 >= capability.size() || capability[at + 3] != '\'') return false;
      token = capability.substr(at, 4);
    }
    if (op == 's' || op == 'l') return false;
    if (op == '/' || op == 'm') {
      const bool constant =
          (previous.starts_with("%{") && previous != "%{0}" && previous != "%{-1}") ||
          (previous.starts_with("%'") && previous[2] != '\0');
      if (!constant) return false;
    }
    previous = token;
    at += token.size() - 1;
  }
  return true;
}

// A parameterized capability, where it evaluates safely; else none.
std::string SafeCapability(const char* value) {
  std::string capability = Parameterized(value);
  return EvaluatesSafely(capability) ? capability : std::string();
}

}  // namespace

std::string FormatCapability(const std::string& capability, int a, int b) {
  // Nearly every terminal's cursor addressing, made here: terminfo's interpreter takes a
  // hundred times as long.
  if (capability == ansi::kCursorAddress) {
    char text[32] = "\x1b[";
    char* end = std::to_chars(text + 2, text + 14, a + 1).ptr;
    *end++ = ';';
    end = std::to_chars(end, end + 12, b + 1).ptr;
    *end++ = 'H';
    return std::string(text, end);
  }
  const char* text = tiparm(capability.c_str(), a, b);
  return text ? WithoutPadding(text) : "";
}

namespace {

// No terminfo entry: speak the control sequences nearly every terminal knows; the private ones
// only where the terminal takes xterm's.
void DescribeWithoutEntry(TerminalDescription& d) {
  TerminalStrings& s = d.strings;
  const bool xtermModes = TakesXtermModes(false);
  s.xtermModes = xtermModes && !IsKitty();  // its settings: kitty takes none of them
  s.asksKeyboardProtocol = AsksKeyboardProtocol(xtermModes);
  if (xtermModes) {
    s.enterScreen = "\x1b[?1049h";
    s.exitScreen = "\x1b[?1049l";
    s.hideCursor = "\x1b[?25l";
    s.showCursor = "\x1b[?25h";
  }
  s.clearScreen = "\x1b[H\x1b[2J";
  s.resetAttributes = ansi::kReset;
  s.bold = "\x1b[1m";
  s.blink = ansi::kBlink;
  s.reverse = "\x1b[7m";
  s.cursorAddress = ansi::kCursorAddress;
  s.foreground = "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m";
  s.background = "\x1b[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m";
  s.eraseCharacters = "\x1b[%p1%dX";
  s.eraseToEnd = ansi::kEraseToEnd;
  s.cursorRight = "\x1b[%p1%dC";
  s.colours = 8;
  s.directColour = HasDirectColour(false);
  HonourNoColour(s);
}

// Only what the entry itself says the terminal understands.
void DescribeFromEntry(TerminalDescription& d) {
  TerminalStrings& s = d.strings;
  const bool xtermModes = TakesXtermModes(true);
  s.xtermModes = xtermModes && !IsKitty();  // kitty takes none of xterm's settings
  s.asksKeyboardProtocol = AsksKeyboardProtocol(xtermModes);
  s.enterScreen = Capability(enter_ca_mode, "");
  s.exitScreen = Capability(exit_ca_mode, "");
  s.hideCursor = Capability(cursor_invisible, "");
  s.showCursor = Capability(cursor_normal, "");
  s.clearScreen = Capability(clear_screen, "");
  s.resetAttributes = Capability(exit_attribute_mode, "");
  if (!s.resetAttributes.empty()) {  // attributes that only a reset turns off
    s.bold = Capability(enter_bold_mode, "");
    s.blink = Capability(enter_blink_mode, "");
    s.reverse = Capability(enter_reverse_mode, Capability(enter_standout_mode, "").c_str());
  }
  s.keypadOn = Capability(keypad_xmit, "");
  s.keypadOff = Capability(keypad_local, "");
  // A terminal that cannot place the cursor (dumb, a printing terminal), or whose cursor
  // addressing cannot be evaluated safely, gets plain text.
  s.cursorAddress = SafeCapability(cursor_address);
  // One that terminfo's interpreter cannot make anything of is none.
  if (FormatCapability(s.cursorAddress, 1, 1).empty()) {
    s.cursorAddress.clear();
  }
  s.placesCursor = !s.cursorAddress.empty() && !hard_copy && !generic_type;
  if (!s.resetAttributes.empty()) {
    s.foreground = SafeCapability(set_a_foreground);
    s.background = SafeCapability(set_a_background);
  }
  if (back_color_erase) {
    s.eraseCharacters = SafeCapability(erase_chars);
    if (!s.eraseCharacters.empty()) s.eraseToEnd = Capability(clr_eol, "");
  }
  s.cursorRight = SafeCapability(parm_right_cursor);
  const bool colours = !s.foreground.empty() && !s.background.empty();
  s.colours = colours ? std::max<int>(max_colors, 8) : 0;
  const bool rgb = colours && Flag("RGB");
  s.directColour = colours && HasDirectColour(rgb || Flag("Tc"));
  // An entry that says RGB takes the colour's 24 bits as setaf's and setab's number.
  s.rgbParameters = s.directColour && rgb && Number("colors") >= 0x1000000;
  HonourNoColour(s);

  // terminfo's key capabilities (kcuu1, ..., kf12: term.h names them) and the PC key each is.
  using namespace pc;
  const struct {
    const char* capability;
    std::string key;
  } terminfoKeys[] = {
      {key_up, Scan(kUp)},       {key_down, Scan(kDown)},     {key_left, Scan(kLeft)},
      {key_right, Scan(kRight)}, {key_home, Scan(kHome)},     {key_end, Scan(kEnd)},
      {key_ppage, Scan(kPgUp)},  {key_npage, Scan(kPgDn)},    {key_ic, Scan(kIns)},
      {key_dc, Scan(kDel)},      {key_btab, Scan(kShiftTab)}, {key_enter, {char(kEnter)}},
      {key_f1, Scan(kF1)},       {key_f2, Scan(kF1 + 1)},     {key_f3, Scan(kF1 + 2)},
      {key_f4, Scan(kF1 + 3)},   {key_f5, Scan(kF1 + 4)},     {key_f6, Scan(kF1 + 5)},
      {key_f7, Scan(kF1 + 6)},   {key_f8, Scan(kF1 + 7)},     {key_f9, Scan(kF1 + 8)},
      {key_f10, Scan(kF10)},     {key_f11, Scan(kF11)},       {key_f12, Scan(kF12)},
  };
  for (const auto& [capability, key] : terminfoKeys) {
    std::string sequence = Capability(capability, "");
    // In every form the terminal sends them; the key decoder decides which it can tell apart.
    if (!sequence.empty()) d.keys.emplace(std::move(sequence), key);
  }
}

}  // namespace

TerminalDescription DescribeTerminal(int fd, bool utf8) {
  TerminalDescription d;
  d.strings.utf8 = utf8;
  const LoadedEntry entry(fd);
  if (entry.Refused()) {  // a printing or a generic terminal: plain text
    d.strings.placesCursor = false;
    return d;
  }
  if (entry.Loaded()) {
    entryCorrupt = false;
    DescribeFromEntry(d);
    if (!entryCorrupt) return d;
    // An entry too corrupt to read: the terminal is taken for one that has none.
    d = TerminalDescription{};
    d.strings.utf8 = utf8;
  }
  DescribeWithoutEntry(d);
  return d;
}

}  // namespace morvel
