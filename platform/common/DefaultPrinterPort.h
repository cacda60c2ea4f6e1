#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/common/PrintFailures.h"
#include "runtime/Printer.h"

namespace morvel {

// A printer that the system chooses for the user (the print service's default queue, the
// spooler's default printer), which may find that the system names none.
class ChosenPrinterPort : public PrinterPort {
 public:
  // The last Open found that the system names no printer, and reported no failure of it.
  virtual bool NoneChosen() const = 0;
  // Why not, in words: "the print service has no default queue".
  virtual const std::string& WhyNone() const = 0;
};

// The printer of a user who has named none (LPT1 unset): the system's default printer where it
// names one, else the printer device of old. Chosen again at each print's start, so a print
// service that comes up later is found at the next print. Where a print fails, the user is told
// which printer was chosen, and `howToChoose` another.
class DefaultPrinterPort : public PrinterPort {
 public:
  // `deviceName` and `howToChoose` last as long as the port (the platform's own words).
  DefaultPrinterPort(std::unique_ptr<ChosenPrinterPort> system, std::unique_ptr<PrinterPort> device,
                     std::string_view deviceName, std::string_view howToChoose,
                     PrintFailures* failures);

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  void EndPrint(int error) override;
  void Close() override;

 private:
  // Chooses the printer of the print under way, and opens it.
  int Choose();
  // Tells the failures what the user may do, as `advice` makes it.
  void Advise(const std::function<std::string()>& advice);

  std::unique_ptr<ChosenPrinterPort> system_;
  std::unique_ptr<PrinterPort> device_;
  std::string_view deviceName_;
  std::string_view howToChoose_;
  PrintFailures* failures_;
  PrinterPort* chosen_ = nullptr;  // the printer of the print under way, once chosen
  bool deviceOpen_ = false;
};

}  // namespace morvel
