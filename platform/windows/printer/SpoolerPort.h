#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/common/PrintFailures.h"
#include "runtime/Printer.h"

namespace morvel {

// The printer driver's attributes (a printer driver's information, level 8) that say it makes
// no printout of a RAW job's bytes: a driver of XPS alone turns them into nothing, and a
// virtual, file or fax printer ("Microsoft Print to PDF") makes no paper of them; its spooler
// reports such a job printed all the same.
namespace driver {
constexpr std::uint32_t kXps = 0x0002, kFax = 0x0040, kFile = 0x0080, kVirtual = 0x0100;
}  // namespace driver

// Whether a printer whose driver has `attributes` prints the plain text of a RAW job.
constexpr bool TakesPlainText(std::uint32_t attributes) {
  return (attributes & (driver::kXps | driver::kFax | driver::kFile | driver::kVirtual)) == 0;
}

// A printer of the Windows print spooler, by its name (empty: the default printer). Each print
// is one RAW job titled with the document's title, handed over whole when the print ends, so
// one cut short never reaches the spooler. The spooler's calls run in a thread of their own,
// waited for no longer than the deadline: a spooler that stalls fails the print (and its
// thread is left to it), it never holds the viewer.
class SpoolerPort : public PrinterPort {
 public:
  // How long the spooler may take to open the printer, or to take a print.
  static constexpr std::chrono::milliseconds kDeadline{5000};

  SpoolerPort(std::wstring printer, std::wstring title, PrintFailures* failures = nullptr,
              std::chrono::milliseconds deadline = kDeadline);
  ~SpoolerPort() override;
  SpoolerPort(const SpoolerPort&) = delete;
  SpoolerPort& operator=(const SpoolerPort&) = delete;

  // The printer is looked up (a name the spooler does not know, or a printer that takes no
  // plain text, fails here); nothing is sent.
  int Open() override;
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
  PortFailures failures_;
  std::string bytes_;  // the print under way
};

}  // namespace morvel
