#include "platform/unix/host/Display.h"

#include <new>

#include "runtime/RunTime.h"

namespace morvel {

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
  if (!bytes.empty()) atLineStart_ = bytes.back() == '\n';
  output_.Write(text_);
}

void Display::AppendFrame(std::string& out) {
  if (!Presented()) return;
  if (!taken_) {
    out += terminal_.TakeString(KeyboardProtocol::Clock::now());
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
  if (Presented()) {
    // What is left to draw, where memory allows; then what gives the terminal back,
    // made at the start.
    try {
      frame_.clear();
      AppendFrame(frame_);
      output_.Send(frame_);
    } catch (const std::bad_alloc&) {
    }
    const std::string& giveBack = terminal_.GiveBack(presenter_->ShownRows());
    // An output that failed is still offered it, without waiting: the terminal may take it.
    if (!output_.Send(giveBack)) output_.SendWithoutWaiting(giveBack);
    presenter_->Hide();
    taken_ = false;
  }
  // The page as text ends on its legend: the shell goes on on a line of its own.
  if (glyphText_ && !glyphText_->AtLineStart()) {
    glyphText_->Write("\r\n");
    output_.Send();
  }
  terminal_.RestoreSettings();
}

void Display::TakeRawMode() {
  terminal_.TakeRawMode();
  if (presenter_) presenter_->SetNewlineReturns(terminal_.NewlineReturns());
}

void Display::TakeBack() {
  TakeRawMode();
  if (presenter_) presenter_->Redraw();
}

void Display::Resize(int rows, int columns) {
  if (!presenter_) return;
  presenter_->Resize(rows, columns);
  // Giving back ends on the last row shown, which the size decides.
  if (terminal_.GiveBackArmed()) terminal_.ArmGiveBack(presenter_->ShownRows());
}

void Display::TerminalAnswered(TerminalAnswer answer) {
  if (answer == TerminalAnswer::kDeviceAttributes) {
    terminal_.DeviceAttributesAnswered();
    return;
  }
  if (!Presented()) return;
  const std::string_view push = terminal_.KeyboardProtocolPush();
  if (push.empty()) return;
  // What a signal restores is armed with the pop first: a pop without a push is harmless.
  if (terminal_.GiveBackArmed()) terminal_.ArmGiveBack(presenter_->ShownRows());
  output_.Send(push);
}

void Display::ShowBelowPage(std::string_view text) {
  frame_.clear();
  AppendFrame(frame_);
  if (presenter_) frame_ += presenter_->CursorPlacement();
  output_.Send(frame_);
  output_.Send(text);
}

bool Display::OnOwnScreen() const { return Presented() && terminal_.HasOwnScreen(); }

void Display::Finish() {
  if (finished_) return;
  finished_ = true;
  output_.Send();  // nothing is buffered for a terminal that is presented
  GiveBack();
}

}  // namespace morvel
