#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/host/EventLoop.h"
#include "platform/printer/PrintFailures.h"
#include "runtime/Printer.h"

namespace morvel {

// A queue of the print service (CUPS), through the print helper, a process of its own that
// links libcups. The helper's input is written as a device is: one byte a write, never
// blocking longer than the deadline, so no print server can hold the viewer longer than a
// stuck printer can. A print is handed over once the viewer asks for its next key; one cut
// short by the viewer's end is cancelled. A helper that fails, crashes or is killed is a
// failed print, and the next print starts a new one. A print counts as delivered once the
// helper says it has handed it over; every other is told to the failures, where given.
class PrintServicePort : public PrinterPort, public IdleListener {
 public:
  // How long the helper may take to open the queue, or to take a byte.
  static constexpr std::chrono::milliseconds kDeadline{5000};

  // `helper`: the helper program; empty: where it is installed, or beside the program.
  // `title`: the title of each job.
  explicit PrintServicePort(std::string queue, std::chrono::milliseconds deadline = kDeadline,
                            std::string helper = {}, std::string title = "morvel",
                            PrintFailures* failures = nullptr)
      : queue_(std::move(queue)),
        deadline_(deadline),
        helper_(std::move(helper)),
        title_(std::move(title)),
        failures_(failures) {}
  ~PrintServicePort() override { Close(); }
  PrintServicePort(const PrintServicePort&) = delete;
  PrintServicePort& operator=(const PrintServicePort&) = delete;

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  // The print so far is complete: the helper hands it over and ends; waited for up to the
  // deadline, then ended by its pid.
  void Close() override;
  // The viewer asks for its next key: the bytes sent since the last time are one whole print.
  void OnIdle() override;

 private:
  // What the helper has said: nothing yet, an answer byte, or that it has ended (and how).
  struct Answer {
    enum Kind { kNothing, kByte, kEnded } kind = kNothing;
    int value = 0;  // the byte, or the error number its exit status gives
  };
  using Clock = std::chrono::steady_clock;
  // The helper's next answer, waiting for it until `deadline`; a signal does not cut the wait.
  // The word that an earlier print has been handed over is taken here; an error, or the
  // helper's end, fails the prints it has not handed over.
  Answer Next(Clock::time_point deadline);
  // Takes every answer the helper gives until it ends or `deadline` passes.
  void Hear(Clock::time_point deadline);
  static int ErrorOf(const Answer& answer);
  int Write(std::uint8_t byte);
  // Writes `bytes` (one byte, or a word) in one write, within the deadline.
  int Send(const unsigned char* bytes, std::size_t length);
  int Start();
  // Ends the helper and gives `error`; `reason` says why, unless the helper said.
  int Failed(int error, std::string reason = {});
  void LoseUnconfirmed();  // the prints not handed over have failed, for reason_
  int Reported(int error);  // an error the print ends with is told, with reason_
  void ReadReason();        // the helper's words after its error number
  bool Running() const { return pid_ > 0; }

  std::string queue_;  // empty: the user's default destination
  std::chrono::milliseconds deadline_;
  std::string helper_;
  std::string title_;
  PrintFailures* failures_;
  std::string reason_;  // why the helper, or the last call, failed
  pid_t pid_ = -1;
  int input_ = -1;         // the helper's standard input: the printer's bytes and the words
  int answers_ = -1;       // the helper's standard output
  bool printing_ = false;  // bytes have gone out since the last complete print
  int unconfirmed_ = 0;    // complete prints the helper has not yet said it handed over
};

}  // namespace morvel
