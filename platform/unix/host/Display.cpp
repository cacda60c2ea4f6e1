#include "platform/unix/host/Display.h"

#include <sys/ioctl.h>

#include <csignal>
#include <new>

#include "platform/unix/system/Signals.h"
#include "runtime/RunTime.h"

namespace morvel {
namespace {

constexpr int kOut = 1;

}  // namespace

Display::Display(TextScreen& screen, Terminal& terminal, Output& output)
    : screen_(screen), terminal_(terminal), output_(output) {
  if (!terminal_.OutputIsTerminal()) {  // files and pipes keep the PC's own bytes
    screen_.RedirectOutput(&output_);
    return;
  }
  if (!terminal_.Description().strings.placesCursor) {
    glyphText_.emplace(output_, terminal_.Description().strings.utf8);
    screen_.RedirectOutput(&*glyphText_);
    return;
  }
  presenter_.emplace(screen_, terminal_.Description().strings);
  screen_.SetClient(&*presenter_);
  presenter_->SetNewlineReturns(terminal_.NewlineReturns());
  Resize();
}

void Display::GlyphText::Write(std::string_view bytes) {
  text_.clear();
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if ((code >= 0x20 && code < 0x7F) || code == '\r' || code == '\n') {
      text_ += c;
    } else {
      const cp437::Glyph& glyph = (*glyphs_)[code];
      text_.append(glyph.bytes.data(), glyph.size);
    }
  }
  output_.Write(text_);
}

void Display::AppendFrame(std::string& out) {
  if (!presenter_ || !presenter_->Presenting()) return;
  if (!taken_) {
    out += terminal_.TakeString();
    taken_ = true;
  }
  presenter_->DrawFrame(out);
}

void Display::Flush() {
  if (output_.Broken()) EndProgram();
  frame_.clear();
  AppendFrame(frame_);
  if (!output_.Send(frame_)) EndProgram();
  // From the first frame on, a signal that ends the program gives the terminal back.
  if (taken_ && !terminal_.GiveBackArmed()) terminal_.ArmGiveBack(presenter_->ShownRows());
}

void Display::GiveBack() {
  if (presenter_ && presenter_->Presenting()) {
    // What is left to draw, where memory allows; then the give-back, made at the start.
    try {
      frame_.clear();
      AppendFrame(frame_);
      output_.Send(frame_);
    } catch (const std::bad_alloc&) {
    }
    const std::string& giveBack = terminal_.GiveBack(presenter_->ShownRows());
    // An output that failed is still offered it, without waiting: the terminal may take it.
    if (!output_.Send(giveBack)) Signals::WriteNow(kOut, giveBack);
    presenter_->Hide();
    taken_ = false;
  }
  terminal_.RestoreSettings();
}

void Display::TakeRawMode() {
  terminal_.TakeRawMode();
  if (presenter_) presenter_->SetNewlineReturns(terminal_.NewlineReturns());
}

void Display::TakeBack() {
  TakeRawMode();  // the shell may have changed the terminal while the program was stopped
  if (!presenter_) return;
  presenter_->Redraw();
  Resize();
}

void Display::Resize() {
  if (!presenter_) return;
  winsize size{};
  if (ioctl(kOut, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    presenter_->Resize(size.ws_row, size.ws_col);
  } else {
    presenter_->Resize(TextScreen::kRows, TextScreen::kColumns);
  }
  // Giving back ends on the last row shown, which the size decides.
  if (terminal_.GiveBackArmed()) terminal_.ArmGiveBack(presenter_->ShownRows());
}

void Display::OnSignal(int signal) {
  switch (signal) {
    case SIGWINCH: Resize(); break;
    case SIGTSTP:
      Flush();
      GiveBack();
      Signals::StopSelf();
      TakeBack();
      break;
    case SIGCONT: TakeBack(); break;
    default: break;
  }
}

void Display::ShowFatalReport(std::string_view report) {
  frame_.clear();
  AppendFrame(frame_);
  if (presenter_) frame_ += presenter_->CursorPlacement();
  output_.Send(frame_);
  report_ = report;
  output_.Send(report);
}

void Display::Finish() {
  if (finished_) return;
  finished_ = true;
  output_.Send();  // nothing is buffered for a terminal that is presented
  const bool ownScreen = presenter_ && presenter_->Presenting() && terminal_.HasOwnScreen();
  GiveBack();
  // The program's screen went with the terminal's own one: show the report on the user's.
  if (ownScreen && !report_.empty()) output_.Send(report_);
}

}  // namespace morvel
