// The screen model and its presenter, driven by any sequence of screen operations on any
// terminal size, for each kind of terminal the presenter tells apart: the frames, replayed in
// libvterm, show exactly the model's cells (character, colours, blink) wherever the terminal
// shows the screen.
#include <vterm.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/Cp437.h"
#include "platform/unix/terminal/ScreenPresenter.h"
#include "runtime/RunTime.h"
#include "runtime/TextScreen.h"

namespace {

using namespace morvel;

// Colours as 0xRRGGBB, indexed by the PC colour number of an attribute. The same table sets the
// terminal's palette and gives the expected colours in Compare, so both sides agree on what each
// number looks like.
constexpr std::array<std::uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// PC colour numbers hold blue in bit 0 and red in bit 2, ANSI numbers the reverse: blue is 1 here
// and 4 there, while 0, 2, 5 and 7 stay the same.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

// The kinds of terminal: bits of `kind` pick colours, erases, moves and the character set.
TerminalStrings Profile(unsigned kind) {
  TerminalStrings s;
  s.clearScreen = "\x1b[H\x1b[2J";
  s.resetAttributes = "\x1b[m";
  s.hideCursor = "\x1b[?25l";
  s.showCursor = "\x1b[?25h";
  s.bold = "\x1b[1m";
  s.blink = kind & 16 ? "" : "\x1b[5m";
  s.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  // Bit 1 selects 256 colours over 8; the other bits are tested where they apply, and 32 is left
  // to the caller, since newline handling is not part of the strings.
  const bool sixteen = kind & 1;
  s.colours = sixteen ? 256 : 8;
  // Three ranges: 0 to 7 give 3n, 8 to 15 give 9(n-8), the rest 38;5;n. Colour 12 becomes ESC[94m.
  s.foreground = sixteen ? "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"
                         : "\x1b[3%p1%dm";
  s.background = sixteen ? "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"
                         : "\x1b[4%p1%dm";
  s.directColour = kind & 2;
  // With bit 4 set these stay empty, and the frames must reach the same cells without them.
  if (!(kind & 4)) {
    s.eraseCharacters = "\x1b[%p1%dX";
    s.eraseToEnd = "\x1b[K";
    s.cursorRight = "\x1b[%p1%dC";
  }
  s.utf8 = !(kind & 8);
  return s;
}

struct Terminal {
  Terminal(int rows, int columns) : vterm(vterm_new(rows, columns)) {
    vterm_set_utf8(vterm, 1);
    screen = vterm_obtain_screen(vterm);
    vterm_screen_reset(screen, 1);
    VTermState* state = vterm_obtain_state(vterm);
    vterm_state_set_bold_highbright(state, 1);  // an 8-colour terminal's bright colours
    for (int pc = 0; pc < 16; ++pc) {           // the terminal's 16 colours are the VGA's
      VTermColor colour;
      vterm_color_rgb(&colour, kVga[pc] >> 16, (kVga[pc] >> 8) & 0xFF, kVga[pc] & 0xFF);
      // The low three bits are reordered and the bright bit is kept: PC 12 goes to kAnsiOfPc[4] +
      // 8 = 9, ANSI bright red.
      vterm_state_set_palette_color(state, kAnsiOfPc[pc & 7] + (pc & 8), &colour);
    }
  }
  ~Terminal() { vterm_free(vterm); }
  void Show(const std::string& bytes, bool newlineReturns) {
    std::string line;  // the line's output processing: LF as CR LF where it does that
    for (char c : bytes) {
      if (c == '\n' && newlineReturns) line += '\r';
      line += c;
    }
    vterm_input_write(vterm, line.data(), line.size());
  }
  VTermScreenCell Cell(int row, int column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
    // A cell's colour may be a palette index or a default; Rgb reads the RGB fields, so both are
    // resolved first.
    vterm_screen_convert_color_to_rgb(screen, &cell.fg);
    vterm_screen_convert_color_to_rgb(screen, &cell.bg);
    return cell;
  }
  VTerm* vterm;
  VTermScreen* screen;
};

std::uint32_t Rgb(const VTermColor& colour) {
  return static_cast<std::uint32_t>(colour.rgb.red) << 16 |
         static_cast<std::uint32_t>(colour.rgb.green) << 8 | colour.rgb.blue;
}

void Compare(const TextScreen& model, Terminal& terminal, int rows, int columns,
             const TerminalStrings& strings) {
  // A short terminal shows the bottom of the screen: if kRows is 25 and rows is 10, first is 15
  // and model row 16 is compared with terminal row 0.
  const int first = std::max(0, TextScreen::kRows - rows);  // the screen rows not shown
  for (int row = first + 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= std::min(columns, TextScreen::kColumns); ++column) {
      const Cell& want = model.At(row, column);
      const VTermScreenCell got = terminal.Cell(row - first - 1, column - 1);
      const char32_t glyph = strings.utf8
                                 ? cp437::ToUnicode(want.character)
                                 : static_cast<unsigned char>(cp437::ToAscii(want.character));
      // libvterm reports an empty cell as 0, which looks the same as a written space.
      const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
      if (shown != (glyph == 0 ? U' ' : glyph)) std::abort();
      if (Rgb(got.fg) != kVga[want.attribute & 0x0F]) std::abort();
      // Only three bits are background; the top bit of the attribute is blink, checked next.
      if (Rgb(got.bg) != kVga[(want.attribute >> 4) & 0x07]) std::abort();
      const bool blink = (want.attribute & 0x80) && !strings.blink.empty();
      if (static_cast<bool>(got.attrs.blink) != blink) std::abort();
    }
  }
}

}  // namespace

// The first three bytes choose the terminal kind and size, and the rest is a stream of operations
// on the model. Some of them draw a frame into the one terminal, which keeps its contents, so
// later frames build on earlier ones; the cells are compared once, at the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned kind = data[0];
  // 1 to 40 rows and 10 to 119 columns, so terminals both smaller and larger than the screen
  // occur.
  const int rows = 1 + data[1] % 40, columns = 10 + data[2] % 110;
  const bool newlineReturns = kind & 32;
  const TerminalStrings strings = Profile(kind);
  TextScreen model;
  ScreenPresenter presenter(model, strings);
  model.SetClient(&presenter);
  presenter.Resize(rows, columns);
  presenter.SetNewlineReturns(newlineReturns);
  Terminal terminal(rows, columns);
  model.SetScreenMode(0);
  std::string frame;
  for (std::size_t at = 3; at < size;) {
    const std::uint8_t op = data[at++];
    // Past the end of the input this gives 0, so an operation cut short still gets its arguments.
    const auto next = [&] { return at < size ? data[at++] : std::uint8_t{0}; };
    try {
      switch (op % 7) {
        case 0: model.SetCursor(1 + next() % 25, 1 + next() % 80, next() % 2); break;
        case 1: model.SetColours(next() % 32, next() % 8); break;
        case 2:
        case 3: {  // text of any bytes, control codes among them
          const std::size_t length = std::min<std::size_t>(next() % 100, size - at);
          const std::string text(reinterpret_cast<const char*>(data + at), length);
          at += length;
          if (op % 7 == 2) {
            model.WriteText(text);
          } else {
            model.WriteLine(text);
          }
          break;
        }
        case 4: model.ClearScreen(); break;
        case 5: {
          frame.clear();
          presenter.DrawFrame(frame);
          terminal.Show(frame, newlineReturns);
          break;
        }
        // Values from -100.5 to 154.5, so both signs are written, always with a fraction.
        default: model.WriteNumber(static_cast<float>(next()) - 100.5f); break;
      }
    } catch (const RunTimeError&) {
      // a refused argument changes nothing
    }
  }
  // Operations since the last drawn frame have not reached the terminal yet; without this final
  // frame Compare would see old cells.
  frame.clear();
  presenter.DrawFrame(frame);
  terminal.Show(frame, newlineReturns);
  Compare(model, terminal, rows, columns, strings);
  return 0;
}
