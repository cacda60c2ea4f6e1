#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/common/DefaultPrinterPort.h"
#include "platform/common/PrintFailures.h"
#include "runtime/Printer.h"

namespace morvel {

// A queue of the print service (CUPS), through the print helper, a process of its own that
// links libcups. The helper's input is written as a device is: one byte a write, never
// blocking longer than the deadline, so no print server can hold the viewer longer than a
// stuck printer can. A whole print is handed over when it ends, and counts as delivered only
// once the helper says the print service has taken it; one cut short is dropped, and never
// reaches the print service. A helper that fails, crashes, stops replying or is killed is a
// failed print, and the next print starts a new one. Every print that is not delivered is
// reported to the failures, where given. SIGPIPE is to be ignored, as the viewer has it: a helper
// that has gone shows as EPIPE.
class PrintServicePort : public ChosenPrinterPort {
 public:
  // How long the helper may take to open the queue, to take a byte, or to hand a print over.
  static constexpr std::chrono::milliseconds kDeadline{5000};
  // What a default queue that the print service does not name is: a failed print, or, for a
  // printer chosen for the user, a quiet failure (NoneChosen) so that another prints.
  enum class WhenNone { kFails, kQuiet };

  // `queue` empty: the user's default destination. `helper`: the helper program; empty: where
  // it is installed, or beside the program. `title`: the title of each job, a text that lasts as
  // long as the port.
  explicit PrintServicePort(std::string queue, std::chrono::milliseconds deadline = kDeadline,
                            std::string helper = {}, const char* title = "morvel",
                            PrintFailures* failures = nullptr, WhenNone whenNone = WhenNone::kFails)
      : queue_(std::move(queue)),
        deadline_(deadline),
        helper_(std::move(helper)),
        title_(title),
        whenNone_(whenNone),
        failures_(failures, "cups:" + queue_) {}
  ~PrintServicePort() override { Close(); }
  PrintServicePort(const PrintServicePort&) = delete;
  PrintServicePort& operator=(const PrintServicePort&) = delete;

  int Open() override;
  bool NoneChosen() const override { return whyNone_.has_value(); }
  const std::string& WhyNone() const override;
  int WriteByte(std::uint8_t byte) override;
  // A whole print is handed over, and waited for up to the deadline; one cut short is dropped.
  void EndPrint(int error) override;
  // The helper sees its input end and is reaped; killed if it takes longer than the
  // deadline. A print not ended is dropped with it.
  void Close() override;

 private:
  // What the helper has said: nothing yet, a reply byte, or that it has ended (and how).
  struct Reply {
    enum Kind { kNothing, kByte, kEnded } kind = kNothing;
    int value = 0;  // the byte, or the error number its end gives
  };
  using Clock = std::chrono::steady_clock;
  // The helper's next reply, waited for until `deadline`; a signal does not cut the wait. A
  // helper that has closed its replies, or whose replies cannot be read, is ended (kEnded).
  Reply Next(Clock::time_point deadline);
  int Start();
  // The helper's kReady, within the deadline: 0, or the error; `what` names what the print
  // service did not do in time ("open the queue", "take the print").
  int AwaitReady(const char* what);
  // Writes `bytes` (one byte, or a word) in one write, within the deadline.
  int Send(const unsigned char* bytes, std::size_t length);
  // The helper has replied with error `error`: its words are the reason, and it is ended.
  int HelperFailed(int error);
  // Ends the helper and gives `error`; `reason` says why, unless something said so already.
  int Failed(int error, std::string reason);
  // Ends the helper: its input ends, it has `grace` to end by itself, then it is killed; reaped
  // either way. Returns its wait status.
  int Stop(std::chrono::milliseconds grace);
  bool Running() const { return pid_ > 0; }

  std::string queue_;  // empty: the user's default destination
  std::chrono::milliseconds deadline_;
  std::string helper_;
  const char* title_;
  WhenNone whenNone_;
  // Why the last open found no default destination, where it found none.
  std::optional<std::string> whyNone_;
  PortFailures failures_;  // why the helper, or the last call, failed
  pid_t pid_ = -1;
  int input_ = -1;         // the helper's standard input: the printer's bytes and the words
  int replies_ = -1;       // the helper's standard output
  bool printing_ = false;  // bytes of the print under way have gone to the helper
};

}  // namespace morvel
