#include "platform/common/DefaultPrinterPort.h"

#include <new>

namespace morvel {

DefaultPrinterPort::DefaultPrinterPort(std::unique_ptr<ChosenPrinterPort> system,
                                       std::unique_ptr<PrinterPort> device,
                                       std::string_view deviceName, std::string_view howToChoose,
                                       PrintFailures* failures)
    : system_(std::move(system)),
      device_(std::move(device)),
      deviceName_(deviceName),
      howToChoose_(howToChoose),
      failures_(failures) {}

int DefaultPrinterPort::Open() { return Choose(); }

int DefaultPrinterPort::WriteByte(std::uint8_t byte) {
  if (chosen_ == nullptr) {
    if (const int error = Choose()) return error;
  }
  return chosen_->WriteByte(byte);
}

void DefaultPrinterPort::EndPrint(int error) {
  // A print that failed before anything was chosen is the system's.
  (chosen_ != nullptr ? chosen_ : system_.get())->EndPrint(error);
  chosen_ = nullptr;
}

void DefaultPrinterPort::Close() {
  system_->Close();
  device_->Close();
  deviceOpen_ = false;
  chosen_ = nullptr;
}

int DefaultPrinterPort::Choose() {
  // What to do is said before each printer is opened, whose failure may be the first.
  Advise([&] {
    return "LPT1 is unset, so morvel prints on the default printer; " + std::string(howToChoose_);
  });
  const int error = system_->Open();
  if (!system_->NoneChosen()) {
    chosen_ = system_.get();
    if (deviceOpen_) device_->Close();  // a device is not held while it is not printed on
    deviceOpen_ = false;
    return error;
  }
  Advise([&] {
    return "LPT1 is unset and no default printer was found (" + system_->WhyNone() +
           "), so morvel prints on " + std::string(deviceName_) + "; " + std::string(howToChoose_);
  });
  chosen_ = device_.get();
  if (deviceOpen_) return 0;
  const int opened = device_->Open();
  deviceOpen_ = opened == 0;
  return opened;
}

void DefaultPrinterPort::Advise(const std::function<std::string()>& advice) {
  if (failures_ == nullptr) return;
  try {
    failures_->Advise(advice());
  } catch (const std::bad_alloc&) {
    failures_->Advise("");  // the failures are reported all the same, without it
  }
}

}  // namespace morvel
