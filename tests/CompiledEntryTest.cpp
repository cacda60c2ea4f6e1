#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unix/terminal/CompiledEntry.h"
#include "tests/DescribedTerminal.h"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using E = CompiledEntry;

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each place the viewer reads is the capability's that libtinfo, which knows the format's
// order, names there.
TEST(CompiledEntryTest, EachPlaceIsTheCapabilityLibtinfoNamesThere) {
  EXPECT_STREQ(boolnames[E::kGenericType], "gn");
  EXPECT_STREQ(boolnames[E::kHardCopy], "hc");
  EXPECT_STREQ(boolnames[E::kBackColourErase], "bce");
  EXPECT_STREQ(numnames[E::kMaxColours], "colors");
  const struct {
    E::String place;
    const char* name;
  } strings[] = {
      {E::kClearScreen, "clear"},
      {E::kClrEol, "el"},
      {E::kCursorAddress, "cup"},
      {E::kCursorInvisible, "civis"},
      {E::kCursorNormal, "cnorm"},
      {E::kEnterBlinkMode, "blink"},
      {E::kEnterBoldMode, "bold"},
      {E::kEnterCaMode, "smcup"},
      {E::kEnterReverseMode, "rev"},
      {E::kEnterStandoutMode, "smso"},
      {E::kEraseChars, "ech"},
      {E::kExitAttributeMode, "sgr0"},
      {E::kExitCaMode, "rmcup"},
      {E::kKeyDc, "kdch1"},
      {E::kKeyDown, "kcud1"},
      {E::kKeyF1, "kf1"},
      {E::kKeyF10, "kf10"},
      {E::kKeyF2, "kf2"},
      {E::kKeyF3, "kf3"},
      {E::kKeyF4, "kf4"},
      {E::kKeyF5, "kf5"},
      {E::kKeyF6, "kf6"},
      {E::kKeyF7, "kf7"},
      {E::kKeyF8, "kf8"},
      {E::kKeyF9, "kf9"},
      {E::kKeyHome, "khome"},
      {E::kKeyIc, "kich1"},
      {E::kKeyLeft, "kcub1"},
      {E::kKeyNpage, "knp"},
      {E::kKeyPpage, "kpp"},
      {E::kKeyRight, "kcuf1"},
      {E::kKeyUp, "kcuu1"},
      {E::kKeypadLocal, "rmkx"},
      {E::kKeypadXmit, "smkx"},
      {E::kParmRightCursor, "cuf"},
      {E::kKeyBtab, "kcbt"},
      {E::kKeyEnd, "kend"},
      {E::kKeyEnter, "kent"},
      {E::kKeyF11, "kf11"},
      {E::kKeyF12, "kf12"},
      {E::kSetAForeground, "setaf"},
      {E::kSetABackground, "setab"},
  };
  for (const auto& s : strings) EXPECT_STREQ(strnames[s.place], s.name) << s.place;
}

// Every entry of this machine's terminfo reads here as libtinfo reads it: each standard flag,
// number and string, and each of its extended flags by name.
TEST(CompiledEntryTest, EveryEntryOfThisMachineReadsAsLibtinfoReadsIt) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  int entries = 0;
  for (const char* top : {"/lib/terminfo", "/usr/share/terminfo"}) {
    if (!fs::is_directory(top)) continue;
    for (const auto& file : fs::recursive_directory_iterator(top)) {
      if (!file.is_regular_file()) continue;
      const std::string name = file.path().filename();
      const std::optional<CompiledEntry> entry = CompiledEntry::Read(FileBytes(file.path()));
      ASSERT_TRUE(entry) << file.path();
      int error = 0;
      // The file itself, whatever else names it first.
      setenv("TERMINFO", file.path().parent_path().parent_path().c_str(), 1);
      if (setupterm(name.c_str(), null, &error) != OK) {
        // Refused: a printing or a generic terminal, loaded all the same.
        EXPECT_TRUE(entry->Has(E::kHardCopy) || entry->Has(E::kGenericType)) << name;
        if (cur_term != nullptr) del_curterm(cur_term);
        continue;
      }
      ++entries;
      const TERMTYPE& type = cur_term->type;
      const int flags = type.num_Booleans - type.ext_Booleans;
      const int numbers = type.num_Numbers - type.ext_Numbers;
      const int strings = type.num_Strings - type.ext_Strings;
      for (int i = 0; i < flags; ++i) {
        EXPECT_EQ(entry->Has(static_cast<E::Flag>(i)), type.Booleans[i] > 0)
            << name << " " << boolnames[i];
      }
      for (int i = 0; i < numbers; ++i) {
        // setupterm puts the screen's size in place of the entry's.
        if (std::string_view(numnames[i]) == "cols" || std::string_view(numnames[i]) == "lines") {
          continue;
        }
        const int number = tigetnum(const_cast<char*>(numnames[i]));
        EXPECT_EQ(entry->Get(static_cast<E::Number>(i)), std::max(number, -1))
            << name << " " << numnames[i];
      }
      for (int i = 0; i < strings; ++i) {
        const char* value = tigetstr(const_cast<char*>(strnames[i]));
        const char* read = entry->Get(static_cast<E::String>(i));
        if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
          EXPECT_EQ(read, nullptr) << name << " " << strnames[i];
        } else {
          EXPECT_STREQ(read, value) << name << " " << strnames[i];
        }
      }
      for (int i = 0; i < type.ext_Booleans; ++i) {
        EXPECT_EQ(entry->Has(type.ext_Names[i]), type.Booleans[flags + i] > 0)
            << name << " " << type.ext_Names[i];
      }
      EXPECT_FALSE(entry->Has("no-such-flag")) << name;
      del_curterm(cur_term);
    }
  }
  unsetenv("TERMINFO");
  close(null);
  EXPECT_GT(entries, 100);
}

// The places in a compiled entry (term(5)): a header of six 16-bit numbers, the names, the
// flags (to an even byte), the numbers (2 or 4 bytes each), the strings' offsets and their
// table; then, to an even byte, the extended header of five, the extended flags (to an even
// byte), numbers and strings' offsets, their names' offsets, and their table.
struct Layout {
  explicit Layout(const std::string& entry) : bytes(entry) {
    const std::size_t width = Short(0) == 01036 ? 4 : 2;
    stringOffsets = Even(12 + Short(2) + Short(4)) + Short(6) * width;
    table = stringOffsets + Short(8) * 2;
    end = table + Short(10);
    extended = Even(end);
    extendedNames = Even(extended + 10 + Short(extended)) + Short(extended + 2) * width +
                    Short(extended + 4) * 2;
  }
  std::size_t Short(std::size_t at) const {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  }
  static std::size_t Even(std::size_t at) { return at + at % 2; }
  const std::string& bytes;
  std::size_t stringOffsets, table, end, extended, extendedNames;
};

// An entry cut short anywhere is none, but where it is cut at the end of its standard part; an
// entry with any count or offset that points outside it is none.
TEST(CompiledEntryTest, AnEntryThatDoesNotAddUpIsNone) {
  const std::string xterm = FileBytes("/lib/terminfo/x/xterm-256color");
  ASSERT_GT(xterm.size(), 1000u);
  ASSERT_TRUE(CompiledEntry::Read(xterm));
  const Layout at(xterm);
  ASSERT_LT(at.extendedNames + 2, xterm.size());
  for (std::size_t size = 0; size < xterm.size(); ++size) {
    const bool standardPart = size == at.end || size == Layout::Even(at.end);
    EXPECT_EQ(CompiledEntry::Read(xterm.substr(0, size)).has_value(), standardPart) << size;
  }
  const struct {
    const char* what;
    std::size_t at;
    char byte;
  } cases[] = {
      {"no terminfo magic", 0, '\x1f'},
      {"a negative count", 5, '\x80'},
      {"more names than the file has", 3, '\x7f'},
      {"a string past the table", at.stringOffsets + 1, '\x7f'},
      {"a string that runs off the table's end", at.end - 1, 'x'},
      {"an extended name far outside the entry", at.extendedNames + 1, '\x7e'},
      {"an extended string table larger than the file", at.extended + 9, '\x7f'},
  };
  for (const auto& c : cases) {
    std::string entry = xterm;
    entry[c.at] = c.byte;
    EXPECT_FALSE(CompiledEntry::Read(entry)) << c.what;
  }
  EXPECT_FALSE(CompiledEntry::Read(xterm + std::string(CompiledEntry::kLargest, '\0')))
      << "larger than any entry";
}

// The entry read is the one libtinfo finds: TERMINFO's, else ~/.terminfo's, else one of
// TERMINFO_DIRS', else the system's (which has none of this name).
TEST(CompiledEntryTest, TheEntryReadIsTheOneLibtinfoFinds) {
  char top[] = "/tmp/morvel-where-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  const std::string dir = top;
  const std::string terminfo = dir + "/terminfo", home = dir + "/home", listed = dir + "/listed";
  // The same terminal in each place, its screen cleared its own way.
  for (const auto& [where, clear] :
       {std::pair{terminfo, "\\E[1J"}, std::pair{home + "/.terminfo", "\\E[2J"},
        std::pair{listed, "\\E[3J"}}) {
    fs::create_directories(where);
    std::ofstream(dir + "/entry.src") << "morvel-where|a terminal in three places,\n"
                                         "\tclear="
                                      << clear << ", cup=\\E[%i%p1%d;%p2%dH,\n";
    ASSERT_EQ(std::system(("tic -o " + where + " " + dir + "/entry.src 2>/dev/null").c_str()), 0);
  }
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::map<std::string, std::string> places[] = {
      {{"TERMINFO", terminfo}, {"HOME", home}, {"TERMINFO_DIRS", "/nonexistent:" + listed}},
      {{"HOME", home}, {"TERMINFO_DIRS", listed}},
      {{"TERMINFO_DIRS", "/nonexistent:" + listed}},
      {},
  };
  for (const auto& environment : places) {
    // libtinfo's find, in the same environment: the digit of its clear, 9 for none.
    const pid_t child = fork();
    if (child == 0) {  // its own process: setupterm reads the environment once
      clearenv();
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      int error = 0;
      if (setupterm(const_cast<char*>("morvel-where"), null, &error) != OK) _exit(9);
      _exit(clear_screen != nullptr ? clear_screen[2] - '0' : 8);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string clear = test::Describe("morvel-where", environment).strings.clearScreen;
    const int ours = clear.size() == 4 && clear[3] == 'J' ? clear[2] - '0' : 9;
    EXPECT_EQ(ours, WEXITSTATUS(status)) << testing::PrintToString(environment);
  }
  close(null);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace morvel
