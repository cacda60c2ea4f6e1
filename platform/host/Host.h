#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "console/Keyboard.h"
#include "console/RunTime.h"
#include "console/TextScreen.h"
#include "platform/KeyDecoder.h"
#include "platform/ScreenPresenter.h"
#include "platform/TerminalSession.h"

namespace morvel {

// The process's standard input and output: the terminal when they are one, else plain bytes.
// Whatever way the program ends, the terminal is given back here, once.
class Console : public KeyPort, public ByteSource, public ByteSink, public RunTimeHost {
 public:
  using Clock = std::chrono::steady_clock;

  Console();
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Presents `screen` on the terminal, or sends its text to standard output.
  void Attach(TextScreen& screen);
  bool InputIsTerminal() const { return inputIsTerminal_; }
  // Gives the terminal back and writes out what is buffered; the destructor does it too.
  void Finish();

  // The error of a write to standard output that failed, other than EPIPE (a reader that has
  // gone, which is a normal end); 0 if none.
  int OutputError() const { return outputError_; }

  // KeyPort
  void Start() override;
  std::optional<std::string> TakeKey() override;
  void WaitForKey() override;
  // ByteSource
  std::optional<unsigned char> ReadByte() override;
  // ByteSink
  void Write(std::string_view bytes) override;
  // RunTimeHost
  bool InputIsConsole() const override { return inputIsTerminal_; }
  bool OutputIsConsole() const override { return outputIsTerminal_; }
  void WriteFatalReport(std::string_view report) override;
  void WriteConsole(std::string_view text) override;
  void WriteError(std::string_view line) override;
  void AwaitAnyKey() override;

 private:
  void Flush();  // sends the frame and what standard output has buffered
  bool WriteAll(int fd, std::string_view bytes);
  void Wait(int timeoutMs);
  void HandleSignals();
  void TakeTerminal();
  void GiveTerminal();
  void Resize();
  // The shell may change the line's settings while the program is stopped: read at each take.
  void ReadLineSettings();

  bool inputIsTerminal_;
  bool outputIsTerminal_;
  bool outputBroken_ = false;
  int outputError_ = 0;
  bool finished_ = false;
  TerminalSession session_;
  TerminalStrings terminalStrings_;  // until Attach hands them to the presenter
  std::unique_ptr<ScreenPresenter> presenter_;
  std::optional<KeyDecoder> decoder_;
  std::string output_;  // standard output's bytes not yet written
  // Redirected standard input read ahead, into a block taken once: a restart for want of
  // memory must find it there.
  std::unique_ptr<char[]> input_;
  std::size_t inputLength_ = 0;
  std::size_t inputAt_ = 0;
  bool inputEnded_ = false;
  std::string report_;  // the fatal report, shown again once the terminal is given back
};

}  // namespace morvel
