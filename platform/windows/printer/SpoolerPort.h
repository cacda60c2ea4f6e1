#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/common/DefaultPrinterPort.h"
#include "platform/common/PrintFailures.h"
#include "runtime/Printer.h"

namespace morvel {

// The printer driver's attributes (a printer driver's information, level 8) of the kinds of
// printer that make no paper: a file or virtual printer ("Microsoft Print to PDF", the XPS
// writer) saves the page to a file, after a dialog that asks where; a fax printer sends it.
namespace driver {
constexpr std::uint32_t kFax = 0x0040, kFile = 0x0080, kVirtual = 0x0100;
}  // namespace driver

// Why the viewer does not print on the printer `name` whose port is `port` and whose driver has
// `attributes`: it would ask where to save a file (the port "PORTPROMPT:"), write one (the port
// "FILE:", a file or virtual driver), or send a fax; nothing where it prints on paper.
std::optional<std::string> RefusedPrinter(const std::wstring& name, const std::wstring& port,
                                          std::uint32_t attributes);

// A printer of the Windows print spooler, by its name (empty: the default printer). Each print
// is one job titled with the document's title, its page drawn through the printer's driver as
// Windows programs print text (so every driver prints it): the PC's characters as their
// Unicode glyphs in a fixed-pitch font, 10 characters and 6 lines an inch, each column where a
// line printer would put it, the first column one inch from the paper's left edge less the
// margin's ten blanks. It is drawn when the print ends, so one cut short never reaches the
// spooler. The spooler's calls run in a thread of their own, waited for no longer than the
// deadline: a spooler that stalls fails the print (the job is then abandoned, and its thread
// left to it), it never holds the viewer.
class SpoolerPort : public ChosenPrinterPort {
 public:
  // How long the spooler may take to open the printer, or to take a print.
  static constexpr std::chrono::milliseconds kDeadline{5000};
  // What a default printer that Windows does not have is: a failed print, or, for a printer
  // chosen for the user, a quiet answer (NoneChosen) so that another prints.
  enum class WhenNone { kFails, kQuiet };

  SpoolerPort(std::wstring printer, std::wstring title, PrintFailures* failures = nullptr,
              std::chrono::milliseconds deadline = kDeadline, WhenNone whenNone = WhenNone::kFails);
  ~SpoolerPort() override;
  SpoolerPort(const SpoolerPort&) = delete;
  SpoolerPort& operator=(const SpoolerPort&) = delete;

  // The printer is looked up (a name the spooler does not know, or a printer that makes no
  // paper, fails here); nothing is sent.
  int Open() override;
  bool NoneChosen() const override { return noneChosen_; }
  const std::string& WhyNone() const override;
  int WriteByte(std::uint8_t byte) override;
  // A whole print becomes a job; one cut short is dropped.
  void EndPrint(int error) override;
  void Close() override { bytes_.clear(); }

  struct Call;  // one call of the spooler's, in its thread

  // Whether a call the port stopped waiting for is still in the spooler. A spooler stuck while
  // it loads holds the loader's lock, and the process's ordinary end waits for that lock: it
  // must end without it.
  static bool CallsLeftRunning();

 private:
  // Runs `call` in a thread of its own, waited for up to the deadline: 0, or the error.
  int Run(std::shared_ptr<Call> call, const char* what);

  std::wstring printer_;
  std::wstring title_;
  std::chrono::milliseconds deadline_;
  WhenNone whenNone_;
  bool noneChosen_ = false;  // the last open found no default printer
  PortFailures failures_;
  std::string bytes_;  // the print under way
};

}  // namespace morvel
