#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/common/PrintFailures.h"
#include "runtime/Printer.h"

namespace morvel {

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

  // The printer is looked up (a name the spooler does not know fails here); nothing is sent.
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
