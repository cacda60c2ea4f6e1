// Every terminal this machine's terminfo knows, in a pseudo-terminal: the viewer sends only
// bytes that the terminal's own entry defines (plain text where the entry cannot place the
// cursor), takes the terminal's own PgDn and Home, ends with status 0 and gives the line's
// settings back.
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <term.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace morvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What a terminal's entry lets the viewer send, and its keys.
struct Entry {
  std::string name;
  bool placesCursor = false;
  bool ansi = false;     // cursor addressing as ANSI's
  bool colours = false;  // setaf and setab
  std::unordered_set<std::string> strings;
  std::bitset<256> firstBytes;  // of the strings
  std::size_t longest = 0;
  std::string pageDown, home;  // knp, khome
  bool xterm = false;          // takes xterm's private settings, by its name or its XT
  bool asksKeyboard = false;   // is asked whether it has the progressive keyboard protocol
  bool directColour = false;   // says Tc or RGB: takes 24-bit colours in ECMA-48's SGR
};

std::string Text(const char* value) {
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  std::string text = value;
  // Padding is never sent.
  for (auto at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    const auto end = text.find('>', at);
    if (end == std::string::npos) break;
    text.erase(at, end - at + 1);
  }
  return text;
}

// Read in a child: an entry whose strings crash terminfo's interpreter cannot crash the test.
std::vector<Entry> ReadEntries(const std::vector<std::string>& names) {
  std::vector<Entry> entries;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);  // one for every entry
  for (const std::string& name : names) {
    Entry e;
    e.name = name;
    int error = 0;
    if (setupterm(name.c_str(), null, &error) != OK) {
      entries.push_back(e);  // refused or none: plain text
      continue;
    }
    const std::string cup = Text(cursor_address);
    const bool safe = cup.find("%s") == std::string::npos && cup.find("%l") == std::string::npos;
    e.placesCursor = !cup.empty() && safe;
    e.xterm = name.starts_with("xterm") || name.find(".xterm") != std::string::npos ||
              (tigetflag(const_cast<char*>("XT")) > 0 && !name.starts_with("screen") &&
               !name.starts_with("eterm") && !name.starts_with("linux") && !name.starts_with("vt"));
    // Asked for the keyboard protocol: an xterm-like terminal or kitty, with a screen of its own.
    const bool kitty = name.starts_with("kitty") || name.starts_with("xterm-kitty");
    e.directColour =
        tigetflag(const_cast<char*>("Tc")) > 0 || tigetflag(const_cast<char*>("RGB")) > 0;
    e.asksKeyboard = (e.xterm || kitty) && !name.starts_with("tmux") && !Text(exit_ca_mode).empty();
    e.pageDown = Text(key_npage);
    e.home = Text(key_home);
    // A key string that the entry gives two keys is the one the viewer reads first (PgUp
    // before PgDn, Home after the arrows): not this key's to test.
    for (const char* other : {key_up, key_down, key_left, key_right, key_ppage}) {
      if (Text(other) == e.pageDown) e.pageDown.clear();
      if (Text(other) == e.home) e.home.clear();
    }
    if (e.placesCursor) {
      e.ansi = cup == "\x1b[%i%p1%d;%p2%dH";
      e.colours = !Text(set_a_foreground).empty() && !Text(set_a_background).empty();
      const auto add = [&](const std::string& s) {
        if (s.empty()) return;
        e.strings.insert(s);
        e.firstBytes.set(static_cast<unsigned char>(s[0]));
        e.longest = std::max(e.longest, s.size());
      };
      const auto format = [](const std::string& cap, int a, int b = 0) {
        const char* text = tiparm(cap.c_str(), a, b);
        return text != nullptr ? Text(text) : std::string();
      };
      for (const char* s :
           {enter_ca_mode, exit_ca_mode, keypad_xmit, keypad_local, cursor_invisible, cursor_normal,
            clear_screen, exit_attribute_mode, enter_bold_mode, enter_blink_mode,
            enter_reverse_mode, enter_standout_mode, clr_eol}) {
        // One with terminfo's codes in it, as terminfo's interpreter gives it.
        const std::string text = Text(s);
        add(text.find('%') == std::string::npos ? text : format(text, 0));
      }
      for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) add(format(cup, row, column));
      }
      for (const std::string& cap : {Text(set_a_foreground), Text(set_a_background)}) {
        if (!cap.empty() && cap.find("%s") == std::string::npos) {
          for (int colour = 0; colour < 16; ++colour) add(format(cap, colour));
        }
      }
      for (const std::string& cap : {Text(erase_chars), Text(parm_right_cursor)}) {
        if (!cap.empty() && cap.find("%s") == std::string::npos) {
          for (int count = 1; count <= 80; ++count) add(format(cap, count));
        }
      }
      // 24-bit colour, where the entry says the terminal has it: the VGA's 16 as setaf's and
      // setab's number.
      if (tigetflag(const_cast<char*>("RGB")) > 0) {
        for (const std::string& cap : {Text(set_a_foreground), Text(set_a_background)}) {
          for (const int rgb :
               {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF}) {
            add(format(cap, rgb));
          }
        }
      }
    }
    del_curterm(cur_term);
    entries.push_back(std::move(e));
  }
  close(null);
  return entries;
}

struct ViewerRun {
  std::string output;
  int status = -1;
  bool termiosBack = false;
  bool pagedDown = false, wentHome = false;
};

bool WaitForOutput(int master, std::string& output, std::size_t from, const std::string& text,
                   std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (output.find(text, from) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[8192];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return output.find(text, from) != std::string::npos;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

ViewerRun RunViewer(const Entry& entry) {
  ViewerRun run;
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  termios before{};
  tcgetattr(slave, &before);
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (login_tty(slave) != 0) _exit(126);
    setenv("TERM", entry.name.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("ESCDELAY", "60", 1);
    unsetenv("COLORTERM");
    execl(MORVEL_BINARY, MORVEL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  const auto send = [&](const std::string& bytes) {
    [[maybe_unused]] const auto n = write(master, bytes.data(), bytes.size());
  };
  if (WaitForOutput(master, run.output, 0, "PAGE  1", 20000ms)) {
    // A VT100's answer to the device attributes request, as every such terminal gives it.
    if (run.output.find("\x1b[c") != std::string::npos) send("\x1b[?1;2c");
    std::size_t mark = run.output.size();
    send(entry.pageDown.empty() ? " " : entry.pageDown);
    run.pagedDown = WaitForOutput(master, run.output, mark, "2", 10000ms);
    mark = run.output.size();
    send(entry.home.empty() ? " " : entry.home);
    run.wentHome = WaitForOutput(master, run.output, mark, entry.home.empty() ? "3" : "1", 10000ms);
    std::this_thread::sleep_for(30ms);
    send("\x1b");
  }
  // Generous, for a loaded machine and a sanitized program: only a fault waits this long.
  const auto end = Clock::now() + 20s;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &run.status, WNOHANG)) == 0 && Clock::now() < end) {
    WaitForOutput(master, run.output, run.output.size(), "\x01\x02", 20ms);
  }
  if (ended != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
  }
  termios after{};
  tcgetattr(master, &after);
  run.termiosBack = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                    after.c_oflag == before.c_oflag;
  close(master);
  return run;
}

// The first control byte of the output that begins none of the entry's strings, with what
// follows it; empty where there is none.
std::string Undefined(const Entry& entry, const std::string& output) {
  for (std::size_t at = 0; at < output.size();) {
    const auto byte = static_cast<unsigned char>(output[at]);
    std::size_t matched = 0;
    if (entry.firstBytes.test(byte)) {
      for (std::size_t length = std::min(entry.longest, output.size() - at); length > 0; --length) {
        if (entry.strings.contains(output.substr(at, length))) {
          matched = length;
          break;
        }
      }
    }
    if (matched == 0 && ((byte >= 0x20 && byte != 0x7F) || byte == '\r' || byte == '\n')) {
      ++at;  // text, or a line end
      continue;
    }
    // The xterm settings the viewer saves, sets and restores where the terminal takes them.
    if (matched == 0 && entry.xterm) {
      for (const char* mode : {"\x1b[?1036s\x1b[?1036h", "\x1b[?1036r"}) {
        if (output.compare(at, std::string_view(mode).size(), mode) == 0)
          matched = std::string_view(mode).size();
      }
    }
    // The keyboard protocol's query, and the device attributes request after it.
    constexpr std::string_view kQuery = "\x1b[?u\x1b[c";
    if (matched == 0 && entry.asksKeyboard && output.compare(at, kQuery.size(), kQuery) == 0) {
      matched = kQuery.size();
    }
    // The SGR in which the viewer gives such a terminal its 24-bit colours (and resets them).
    if (matched == 0 && entry.directColour && output.compare(at, 2, "\x1b[") == 0) {
      const std::size_t end = output.find_first_not_of("0123456789;", at + 2);
      if (end != std::string::npos && output[end] == 'm') matched = end + 1 - at;
    }
    if (matched == 0) return output.substr(at, 12);
    at += matched;
  }
  return {};
}

std::vector<std::string> TerminalNames() {
  std::set<std::string> names;
  for (const char* dir : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
      if (entry.is_regular_file() || entry.is_symlink()) {
        const std::string name = entry.path().filename();
        if (name != "README") names.insert(name);
      }
    }
  }
  return {names.begin(), names.end()};
}

TEST(TerminfoSweepTest, EveryTerminalGetsOnlyItsOwnStringsAndItsOwnKeysWork) {
  const std::vector<std::string> names = TerminalNames();
  ASSERT_GT(names.size(), 100u);
  const std::vector<Entry> entries = ReadEntries(names);
  std::map<std::string, int> classes, faults;
  std::vector<std::string> messages;
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  const auto start = Clock::now();
  const auto work = [&] {
    for (std::size_t i; (i = next++) < entries.size();) {
      const Entry& entry = entries[i];
      const char* kind = !entry.placesCursor ? "no cup"
                         : entry.ansi        ? (entry.colours ? "ANSI with colour" : "ANSI without")
                                             : "non-ANSI with cup";
      const ViewerRun run = RunViewer(entry);
      std::string fault;
      if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        fault = "status " + std::to_string(run.status);
      } else if (!run.termiosBack) {
        fault = "settings not given back";
      } else if (entry.placesCursor && !run.pagedDown) {
        fault = "PgDn (" + testing::PrintToString(entry.pageDown) + ") did nothing";
      } else if (entry.placesCursor && !run.wentHome) {
        fault = "Home (" + testing::PrintToString(entry.home) + ") did nothing";
      } else if (const std::string undefined = entry.placesCursor ? Undefined(entry, run.output)
                                                                  : Undefined(Entry{}, run.output);
                 !undefined.empty()) {
        fault = "sent " + testing::PrintToString(undefined);
      }
      std::lock_guard guard(lock);
      ++classes[kind];
      if (!fault.empty()) {
        ++faults[kind];
        if (messages.size() < 40) messages.push_back(entry.name + " (" + kind + "): " + fault);
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned n = 0; n < std::max(4u, std::thread::hardware_concurrency() / 2); ++n) {
    workers.emplace_back(work);
  }
  for (auto& worker : workers) worker.join();
  std::printf("%zu terminal names in %.0f s:", entries.size(),
              std::chrono::duration<double>(Clock::now() - start).count());
  for (const auto& [kind, count] : classes)
    std::printf(" %s %d (%d faults);", kind.c_str(), count, faults[kind]);
  std::printf("\n");
  for (const std::string& message : messages) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace morvel
