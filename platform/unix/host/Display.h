#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/unix/system/EventLoop.h"
#include "platform/unix/system/Output.h"
#include "runtime/Cp437.h"
#include "platform/unix/terminal/ScreenPresenter.h"
#include "platform/unix/terminal/Terminal.h"
#include "runtime/TextScreen.h"

namespace morvel {

// The text screen on standard output: presented on the terminal where it is one that can place
// the cursor, else its text: as the PC's bytes where standard output is no terminal, as the
// terminal's glyphs (UTF-8, or ASCII look-alikes) where it is one. It follows the terminal's size,
// gives the terminal back for Ctrl+Z and takes it again, and gives it back at the end.
class Display : public SignalListener {
 public:
  Display(TextScreen& screen, Terminal& terminal, Output& output);
  ~Display() override { Finish(); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Keys one at a time from here on; the line's output as that leaves it.
  void TakeRawMode();
  // Sends what changed; an output that can no longer be written ends the program.
  void Flush();
  // Shows the fatal report below the page now, and again once the terminal is given back where
  // the page was on the terminal's own screen for the program.
  void ShowFatalReport(std::string_view report);
  // Writes out what is buffered and gives the terminal back; once.
  void Finish();

  // SIGWINCH: the new size; SIGTSTP: the terminal back, then stopped; SIGCONT: taken again.
  void OnSignal(int signal) override;

 private:
  // The screen's text for a terminal that cannot place the cursor: each PC glyph as the
  // terminal shows it.
  class GlyphText : public ByteSink {
   public:
    GlyphText(Output& output, bool utf8)
        : output_(output), glyphs_(utf8 ? &cp437::kUtf8Glyphs : &cp437::kAsciiGlyphs) {}
    void Write(std::string_view bytes) override;

   private:
    Output& output_;
    const std::array<cp437::Glyph, 256>* glyphs_;
    std::string text_;
  };

  void AppendFrame(std::string& out);
  void GiveBack();
  void TakeBack();
  void Resize();

  TextScreen& screen_;
  Terminal& terminal_;
  Output& output_;
  std::optional<ScreenPresenter> presenter_;
  std::optional<GlyphText> glyphText_;
  bool taken_ = false;  // the terminal is in the program's modes
  bool finished_ = false;
  std::string frame_;   // kept from frame to frame
  std::string report_;  // the fatal report, shown again once the terminal is given back
};

}  // namespace morvel
