#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/unix/input/KeyDecoder.h"
#include "platform/unix/system/Output.h"
#include "platform/unix/terminal/ScreenPresenter.h"
#include "platform/unix/terminal/Terminal.h"
#include "runtime/Cp437.h"
#include "runtime/TextScreen.h"

namespace morvel {

// The text screen on standard output: presented on the terminal where it is one that can place
// the cursor, else its text: as the PC's bytes where standard output is no terminal, as the
// terminal's glyphs (UTF-8, or ASCII look-alikes) where it is one. It takes the terminal with
// the first frame and gives it back at the end, or for a while (Ctrl+Z).
class Display {
 public:
  Display(TextScreen& screen, Terminal& terminal, Output& output);
  ~Display() { Finish(); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Keys one at a time from here on; the line's output as that leaves it.
  void TakeRawMode();
  // Sends what changed; an output that can no longer be written ends the program.
  void Flush();
  // The page is shown on `rows` x `columns` of the terminal; nothing where it is shown as text.
  void Resize(int rows, int columns);
  // The page drawn whole at the next Flush, over whatever else is on the terminal's screen.
  void Redraw() {
    if (presenter_) presenter_->Redraw();
  }
  // The terminal answered the program's question. Its flags say it has the keyboard protocol:
  // the program's flags are pushed, and popped each time the terminal is restored from now
  // on. Its device attributes are its last answer.
  void TerminalAnswered(TerminalAnswer answer);
  // What changed, the cursor below the page, then `text`, now.
  void ShowBelowPage(std::string_view text);
  // The page is on the terminal's own screen for the program, which giving back leaves.
  bool OnOwnScreen() const;
  // What is left to draw, then the terminal back, as it was before the program took it.
  void GiveBack();
  // The terminal taken again after GiveBack (the shell may have changed it meanwhile), and
  // the page drawn whole at the next Flush.
  void TakeBack();
  // Writes out what is buffered and gives the terminal back; once.
  void Finish();

 private:
  // The screen's text for a terminal that cannot place the cursor: each PC glyph as the
  // terminal shows it.
  class GlyphText : public ByteSink {
   public:
    GlyphText(Output& output, bool utf8)
        : output_(output), glyphs_(utf8 ? &cp437::kUtf8Glyphs : &cp437::kAsciiGlyphs) {}
    void Write(std::string_view bytes) override;
    // The last line written has ended (or nothing was written).
    bool AtLineStart() const { return atLineStart_; }

   private:
    Output& output_;
    const std::array<cp437::Glyph, 256>* glyphs_;
    std::string text_;
    bool atLineStart_ = true;
  };

  bool Presented() const { return presenter_ && presenter_->Presenting(); }
  void AppendFrame(std::string& out);

  TextScreen& screen_;
  Terminal& terminal_;
  Output& output_;
  // One of the three, as standard output is: a terminal that places the cursor, another
  // terminal, or no terminal (the screen writes the output itself).
  std::optional<ScreenPresenter> presenter_;
  std::optional<GlyphText> glyphText_;
  bool taken_ = false;  // the terminal is in the program's modes
  bool finished_ = false;
  std::string frame_;  // kept from frame to frame
};

}  // namespace morvel
