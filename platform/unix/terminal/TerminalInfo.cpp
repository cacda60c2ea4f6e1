#include "platform/unix/terminal/TerminalInfo.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/unix/input/KeyTables.h"
#include "platform/unix/terminal/CompiledEntry.h"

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

// A string capability of the entry. One without parameters that still has terminfo's codes in
// it (a few keep state in them) goes out as terminfo's interpreter gives it.
std::string Capability(const char* value, const char* fallback) {
  if (value == nullptr) return fallback;
  if (std::string_view(value).find('%') == std::string_view::npos) return WithoutPadding(value);
  if (!EvaluatesSafely(value)) return {};
  const char* text = tiparm(value);
  return text != nullptr ? WithoutPadding(text) : std::string();
}

// A parameterized capability as its text, for FormatCapability.
std::string Parameterized(const char* value) {
  if (value == nullptr) return {};
  return WithoutPadding(value);
}

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The bytes of the file at `path`, where it is a regular file, up to a byte more than an entry
// can have.
std::optional<std::string> FileBytes(const std::string& path) {
  int fd = -1;
  while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) < 0 &&
         errno == EINTR) {
  }
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    // A byte more than it holds: a file larger than any entry is read as one.
    const auto size = std::min(static_cast<std::size_t>(status.st_size), CompiledEntry::kLargest);
    bytes.emplace(size + 1, '\0');
    std::size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes->resize(got);
  }
  close(fd);
  return bytes;
}

// The compiled entry of terminal `name`, from the first of the places ncurses looks that has a
// sound one; none where none has.
std::optional<CompiledEntry> FindEntry(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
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
  // Under the name's first letter, or its code in hexadecimal where names' case is lost.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      std::optional<std::string> bytes = FileBytes(directory + "/" + sub + "/" + std::string(name));
      if (!bytes) continue;
      std::optional<CompiledEntry> entry = CompiledEntry::Read(std::move(*bytes));
      if (entry) return entry;
    }
  }
  return std::nullopt;
}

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
bool TakesXtermModes(const CompiledEntry* entry) {
  const std::string_view term = Environment("TERM");
  if (InsideEmacs() || term.starts_with("linux") || term.starts_with("vt") || term == "dumb") {
    return false;
  }
  if (term.starts_with("xterm") || term.find(".xterm") != std::string_view::npos) return true;
  if (term.starts_with("screen")) return false;
  return entry == nullptr || entry->Has("XT");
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
    std::string out;
    ansi::AppendCursorAddress(out, a, b);
    return out;
  }
  const char* text = tiparm(capability.c_str(), a, b);
  return text ? WithoutPadding(text) : "";
}

namespace {

// No terminfo entry: speak the control sequences nearly every terminal knows; the private ones
// only where the terminal takes xterm's.
void DescribeWithoutEntry(TerminalDescription& d) {
  TerminalStrings& s = d.strings;
  const bool xtermModes = TakesXtermModes(nullptr);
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
void DescribeFromEntry(const CompiledEntry& e, TerminalDescription& d) {
  using E = CompiledEntry;
  TerminalStrings& s = d.strings;
  const bool xtermModes = TakesXtermModes(&e);
  s.xtermModes = xtermModes && !IsKitty();  // kitty takes none of xterm's settings
  s.asksKeyboardProtocol = AsksKeyboardProtocol(xtermModes);
  s.enterScreen = Capability(e.Get(E::kEnterCaMode), "");
  s.exitScreen = Capability(e.Get(E::kExitCaMode), "");
  s.hideCursor = Capability(e.Get(E::kCursorInvisible), "");
  s.showCursor = Capability(e.Get(E::kCursorNormal), "");
  s.clearScreen = Capability(e.Get(E::kClearScreen), "");
  s.resetAttributes = Capability(e.Get(E::kExitAttributeMode), "");
  if (!s.resetAttributes.empty()) {  // attributes that only a reset turns off
    s.bold = Capability(e.Get(E::kEnterBoldMode), "");
    s.blink = Capability(e.Get(E::kEnterBlinkMode), "");
    s.reverse = Capability(e.Get(E::kEnterReverseMode),
                           Capability(e.Get(E::kEnterStandoutMode), "").c_str());
  }
  s.keypadOn = Capability(e.Get(E::kKeypadXmit), "");
  s.keypadOff = Capability(e.Get(E::kKeypadLocal), "");
  // A terminal that cannot place the cursor (dumb, a printing terminal), or whose cursor
  // addressing cannot be evaluated safely, gets plain text.
  s.cursorAddress = SafeCapability(e.Get(E::kCursorAddress));
  // One that terminfo's interpreter cannot make anything of is none.
  if (FormatCapability(s.cursorAddress, 1, 1).empty()) {
    s.cursorAddress.clear();
  }
  s.placesCursor = !s.cursorAddress.empty() && !e.Has(E::kHardCopy) && !e.Has(E::kGenericType);
  if (!s.resetAttributes.empty()) {
    s.foreground = SafeCapability(e.Get(E::kSetAForeground));
    s.background = SafeCapability(e.Get(E::kSetABackground));
  }
  if (e.Has(E::kBackColourErase)) {
    s.eraseCharacters = SafeCapability(e.Get(E::kEraseChars));
    if (!s.eraseCharacters.empty()) s.eraseToEnd = Capability(e.Get(E::kClrEol), "");
  }
  s.cursorRight = SafeCapability(e.Get(E::kParmRightCursor));
  const bool colours = !s.foreground.empty() && !s.background.empty();
  s.colours = colours ? std::max(e.Get(E::kMaxColours), 8) : 0;
  const bool rgb = colours && e.Has("RGB");
  s.directColour = colours && HasDirectColour(rgb || e.Has("Tc"));
  // An entry that says RGB takes the colour's 24 bits as setaf's and setab's number.
  s.rgbParameters = s.directColour && rgb && e.Get(E::kMaxColours) >= 0x1000000;
  HonourNoColour(s);

  // terminfo's key capabilities (kcuu1, ..., kf12) and the PC key each is.
  using namespace pc;
  const struct {
    E::String capability;
    std::string key;
  } terminfoKeys[] = {
      {E::kKeyUp, Scan(kUp)},       {E::kKeyDown, Scan(kDown)},     {E::kKeyLeft, Scan(kLeft)},
      {E::kKeyRight, Scan(kRight)}, {E::kKeyHome, Scan(kHome)},     {E::kKeyEnd, Scan(kEnd)},
      {E::kKeyPpage, Scan(kPgUp)},  {E::kKeyNpage, Scan(kPgDn)},    {E::kKeyIc, Scan(kIns)},
      {E::kKeyDc, Scan(kDel)},      {E::kKeyBtab, Scan(kShiftTab)}, {E::kKeyEnter, {char(kEnter)}},
      {E::kKeyF1, Scan(kF1)},       {E::kKeyF2, Scan(kF1 + 1)},     {E::kKeyF3, Scan(kF1 + 2)},
      {E::kKeyF4, Scan(kF1 + 3)},   {E::kKeyF5, Scan(kF1 + 4)},     {E::kKeyF6, Scan(kF1 + 5)},
      {E::kKeyF7, Scan(kF1 + 6)},   {E::kKeyF8, Scan(kF1 + 7)},     {E::kKeyF9, Scan(kF1 + 8)},
      {E::kKeyF10, Scan(kF10)},     {E::kKeyF11, Scan(kF11)},       {E::kKeyF12, Scan(kF12)},
  };
  for (const auto& [capability, key] : terminfoKeys) {
    std::string sequence = Capability(e.Get(capability), "");
    // In every form the terminal sends them; the key decoder decides which it can tell apart.
    if (!sequence.empty()) d.keys.emplace(std::move(sequence), key);
  }
}

}  // namespace

TerminalDescription DescribeTerminal(bool utf8) {
  TerminalDescription d;
  d.strings.utf8 = utf8;
  const std::optional<CompiledEntry> entry = FindEntry(Environment("TERM"));
  if (!entry) {
    DescribeWithoutEntry(d);
  } else if (entry->Has(CompiledEntry::kHardCopy) || entry->Has(CompiledEntry::kGenericType)) {
    d.strings.placesCursor = false;  // a printing or a generic terminal: plain text
  } else {
    DescribeFromEntry(*entry, d);
  }
  return d;
}

}  // namespace morvel
