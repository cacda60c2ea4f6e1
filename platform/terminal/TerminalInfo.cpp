#include "platform/TerminalInfo.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <string_view>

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

std::string Capability(const char* name, const char* fallback) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return fallback;
  return WithoutPadding(value);
}

std::string Format(const std::string& capability, int a, int b = 0) {
  const char* text = tiparm(capability.c_str(), a, b);
  return text ? WithoutPadding(text) : "";
}

// GNU screen passes its environment on from the terminal it started in, COLORTERM too, but
// drops 24-bit colour.
bool InsideGnuScreen() {
  const char* term = std::getenv("TERM");
  return std::getenv("STY") != nullptr ||
         (term != nullptr && std::string_view(term).starts_with("screen") &&
          std::getenv("TMUX") == nullptr);
}

bool HasDirectColour() {
  if (tigetflag(const_cast<char*>("RGB")) > 0 || tigetflag(const_cast<char*>("Tc")) > 0) {
    return true;
  }
  if (InsideGnuScreen()) return false;
  const char* colorterm = std::getenv("COLORTERM");
  const std::string_view value = colorterm != nullptr ? colorterm : "";
  return value == "truecolor" || value == "24bit";
}

std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }

}  // namespace

TerminalDescription DescribeTerminal(int fd, bool utf8) {
  TerminalDescription d;
  TerminalStrings& s = d.strings;
  s.utf8 = utf8;
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) {
    // No terminfo entry: speak the control sequences nearly every terminal knows.
    s.enterScreen = "\x1b[?1049h";
    s.exitScreen = "\x1b[?1049l";
    s.hideCursor = "\x1b[?25l";
    s.showCursor = "\x1b[?25h";
    s.clearScreen = "\x1b[H\x1b[2J";
    s.resetAttributes = "\x1b[0m";
    s.bold = "\x1b[1m";
    s.blink = "\x1b[5m";
    s.moveCursor = [](int row, int column) {
      return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
    };
    s.foreground = [](int c) { return "\x1b[" + std::to_string(c < 8 ? 30 + c : 82 + c) + 'm'; };
    s.background = [](int c) { return "\x1b[" + std::to_string(c < 8 ? 40 + c : 92 + c) + 'm'; };
    s.eraseCharacters = [](int count) { return "\x1b[" + std::to_string(count) + 'X'; };
    s.eraseToEnd = "\x1b[K";
    s.moveRight = [](int count) { return "\x1b[" + std::to_string(count) + 'C'; };
    s.colours = 8;
    s.directColour = HasDirectColour();
    return d;
  }
  s.enterScreen = Capability("smcup", "");
  s.exitScreen = Capability("rmcup", "");
  s.hideCursor = Capability("civis", "");
  s.showCursor = Capability("cnorm", "");
  s.clearScreen = Capability("clear", "\x1b[H\x1b[2J");
  s.resetAttributes = Capability("sgr0", "\x1b[0m");
  s.bold = Capability("bold", "");
  s.blink = Capability("blink", "");
  s.keypadOn = Capability("smkx", "");
  s.keypadOff = Capability("rmkx", "");
  // A terminal that cannot place the cursor (dumb, a printing terminal) gets plain text.
  s.placesCursor = Capability("cup", "") != "";
  const std::string cup = Capability("cup", "\x1b[%i%p1%d;%p2%dH");
  const std::string setaf = Capability("setaf", "\x1b[3%p1%dm");
  const std::string setab = Capability("setab", "\x1b[4%p1%dm");
  s.moveCursor = [cup](int row, int column) { return Format(cup, row, column); };
  s.foreground = [setaf](int colour) { return Format(setaf, colour); };
  s.background = [setab](int colour) { return Format(setab, colour); };
  const std::string ech = Capability("ech", "");
  if (!ech.empty() && tigetflag(const_cast<char*>("bce")) > 0) {
    s.eraseCharacters = [ech](int count) { return Format(ech, count); };
    s.eraseToEnd = Capability("el", "");
  }
  if (const std::string cuf = Capability("cuf", ""); !cuf.empty()) {
    s.moveRight = [cuf](int count) { return Format(cuf, count); };
  }
  s.colours = tigetnum(const_cast<char*>("colors"));
  if (s.colours < 8) s.colours = 8;
  s.directColour = HasDirectColour();

  const struct {
    const char* name;
    std::string key;
  } keys[] = {
      {"kcuu1", Scan(72)}, {"kcud1", Scan(80)}, {"kcub1", Scan(75)}, {"kcuf1", Scan(77)},
      {"khome", Scan(71)}, {"kend", Scan(79)},  {"kpp", Scan(73)},   {"knp", Scan(81)},
      {"kich1", Scan(82)}, {"kdch1", Scan(83)}, {"kcbt", Scan(15)},  {"kent", std::string(1, '\r')},
      {"kf1", Scan(59)},   {"kf2", Scan(60)},   {"kf3", Scan(61)},   {"kf4", Scan(62)},
      {"kf5", Scan(63)},   {"kf6", Scan(64)},   {"kf7", Scan(65)},   {"kf8", Scan(66)},
      {"kf9", Scan(67)},   {"kf10", Scan(68)},  {"kf11", Scan(133)}, {"kf12", Scan(134)}};
  for (const auto& key : keys) {
    const std::string sequence = Capability(key.name, "");
    if (sequence.size() > 1 && sequence[0] == '\x1b') d.keys[sequence] = key.key;
  }
  return d;
}

void ReleaseTerminalDescription() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace morvel
