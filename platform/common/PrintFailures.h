#pragma once

#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/TextScreen.h"

namespace morvel {

// The prints that failed and why, for the user once the viewer has ended: while it runs, a
// failing printer only ends the print, and the screen says nothing of it. Memory running out
// loses no print from the list: its reason becomes "out of memory".
class PrintFailures {
 public:
  using Printer = std::size_t;  // one of the printers added

  PrintFailures();

  // A printer whose failed prints are reported, `name`d as the user would set LPT1 for it
  // ("cups:office", "/dev/usb/lp0"). Added while the program is wired, before any print.
  Printer Add(std::string name);
  // What the user may do about the prints that fail from now on, reported once after the failures:
  // how to choose a printer. What was advised at the last failure is reported; where memory runs
  // out, nothing is.
  void Advise(std::string_view advice) noexcept;
  // The print under way on `printer` failed, for `reason` (in words, lower case: "the printer
  // is off-line").
  void Failed(Printer printer, std::string_view reason) noexcept;
  // The print under way on `printer` has ended: whole (`error` 0) or cut short by error
  // `error`; one cut short for a reason the printer did not give is reported with that error's
  // text.
  void PrintEnded(Printer printer, int error) noexcept;
  // Writes a line for each print that failed, in order: `morvel: printing on "PRINTER":
  // REASON`, and then the advice, if any print failed; of what the printers' names, the
  // reasons and the advice hold, only the characters the terminal can show (`utf8`: the
  // locale's characters are UTF-8; else ASCII).
  void Report(std::FILE* stream, bool utf8) const;
  // The same, a line a write to `out`.
  void Report(ByteSink& out, bool utf8) const;

 private:
  struct Failure {
    Printer printer;
    std::string reason;
    std::size_t prints;  // the same reason again and again is kept once, with its count
  };
  struct Named {
    std::string name;
    std::size_t outOfMemory = 0;  // its prints whose reason could not be kept
  };
  std::vector<Named> printers_;
  std::vector<Failure> failures_;
  std::string advice_;          // for the prints from now on
  std::string reportedAdvice_;  // as it was at the last failure
  bool reported_ = false;       // the print under way has been reported
};

// A port's side of the print failures: why its call failed, set where the failure is found and
// reported, with the error the call ends in, to the print failures where there are any; and the end
// of each print.
class PortFailures {
 public:
  // The port's printer, `name`d as the user would set LPT1 for it, is added to `failures`.
  PortFailures(PrintFailures* failures, std::string name)
      : failures_(failures), printer_(failures != nullptr ? failures->Add(std::move(name)) : 0) {}

  // Why the call under way fails: `reason`, in place of what was said before.
  void SetReason(std::string reason) { reason_ = std::move(reason); }
  // `reason`, unless something has said why already.
  void SetReasonIfNone(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
  }
  void ClearReason() { reason_.clear(); }
  // The call's result, `error`, returned; one that is not 0 fails the print under way, with
  // the reason set.
  int Result(int error);
  // The print under way has failed for `reason`.
  void PrintFailed(std::string_view reason);
  // The print under way has ended: whole (0) or cut short by error `error`.
  void PrintEnded(int error);

 private:
  PrintFailures* failures_;
  PrintFailures::Printer printer_;
  std::string reason_;
};

// "2 minutes", "30 seconds", "1 second", "250 ms": a deadline in a reason, as the documents
// give it.
std::string Duration(std::chrono::milliseconds time);

// A printer device's two deadlines: each byte's, and the whole print's, counted from the
// print's first byte, so that a device that stalls and one that trickles both end the print.
class PrintDeadlines {
 public:
  using Clock = std::chrono::steady_clock;
  PrintDeadlines(std::chrono::milliseconds byte, std::chrono::milliseconds print)
      : byte_(byte), print_(print) {}

  // How long the next byte may take: its own deadline, or what is left of the print's where
  // that is less; 0 once the print's has passed. The print's clock starts at its first byte.
  std::chrono::milliseconds NextByte(Clock::time_point now = Clock::now());
  // Why a byte not taken within NextByte's time ends the print.
  std::string Missed() const;
  // The print has ended: the next byte starts another.
  void PrintEnded() { printing_ = false; }
  // Each byte's deadline.
  std::chrono::milliseconds Byte() const { return byte_; }
  // Whether the last NextByte's time was what was left of the print's deadline.
  bool PrintDeadlineNearer() const { return printDeadlineNearer_; }

 private:
  std::chrono::milliseconds byte_, print_;
  Clock::time_point printEnds_;
  bool printing_ = false;
  bool printDeadlineNearer_ = false;  // the last NextByte was the print's deadline, not the byte's
};

// Puts as much of `text` into `out` as fits, every character that is not a printable one
// replaced: a byte below 0x20 or 0x7F by a blank, anything else that is not ASCII, or is not a
// printable UTF-8 character where `utf8`, by '?'; returns the bytes put.
std::size_t PutPrintable(std::span<char> out, std::string_view text, bool utf8);

}  // namespace morvel
