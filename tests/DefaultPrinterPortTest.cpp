#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/common/DefaultPrinterPort.h"
#include "platform/common/PrintFailures.h"
#include "runtime/ErrorNumbers.h"

namespace morvel {
namespace {

// A port that logs what it is asked, and may find no printer (a system's) or fail to open.
struct LoggingPort : ChosenPrinterPort {
  LoggingPort(std::string named, std::vector<std::string>& into)
      : name(std::move(named)), log(into) {}
  int Open() override {
    log.push_back(name + " open");
    return none || fails ? kDeviceUnavailable : 0;
  }
  int WriteByte(std::uint8_t) override {
    log.push_back(name + " byte");
    return 0;
  }
  void EndPrint(int error) override { log.push_back(name + " end " + std::to_string(error)); }
  void Close() override { log.push_back(name + " close"); }
  bool NoneChosen() const override { return none; }
  const std::string& WhyNone() const override { return why; }
  std::string name;
  std::vector<std::string>& log;
  bool none = false, fails = false;
  std::string why = "none here";
};

// Each print chooses again: the device while the system names no printer, kept open from one
// print to the next; the system's printer once it names one, the device closed then.
TEST(DefaultPrinterPortTest, EachPrintChoosesTheSystemsPrinterOrElseTheDevice) {
  std::vector<std::string> log;
  auto system = std::make_unique<LoggingPort>("system", log);
  LoggingPort* systemPort = system.get();
  systemPort->none = true;
  PrintFailures failures;
  DefaultPrinterPort port(std::move(system), std::make_unique<LoggingPort>("device", log),
                          "/dev/lp0", "choose one", &failures);
  const auto print = [&] {
    if (port.WriteByte('a') == 0) port.EndPrint(0);
  };
  ASSERT_EQ(port.Open(), 0);  // the printer's first open
  port.WriteByte('a');
  port.EndPrint(0);
  print();  // the device again, still open
  systemPort->none = false;
  print();  // the system names a printer now
  port.Close();
  EXPECT_EQ(log, (std::vector<std::string>{
                     "system open", "device open", "device byte", "device end 0",   //
                     "system open", "device byte", "device end 0",                  //
                     "system open", "device close", "system byte", "system end 0",  //
                     "system close", "device close"}));
}

// A failed print on the printer chosen for the user is told with what was chosen and how to
// choose another; a system's printer that fails is its failure, no device's in its place.
TEST(DefaultPrinterPortTest, AFailedPrintSaysWhatWasChosenAndHowToChooseAnother) {
  std::vector<std::string> log;
  auto system = std::make_unique<LoggingPort>("system", log);
  system->none = true;
  auto device = std::make_unique<LoggingPort>("device", log);
  device->fails = true;
  PrintFailures failures;
  PortFailures deviceFailures(&failures, "/dev/lp0");
  DefaultPrinterPort port(std::move(system), std::move(device), "/dev/lp0", "choose one",
                          &failures);
  const int error = port.Open();
  EXPECT_EQ(error, kDeviceUnavailable);
  deviceFailures.PrintFailed("No such file or directory");
  port.EndPrint(error);
  struct Lines : ByteSink {
    void Write(std::string_view line) override { text += line; }
    std::string text;
  } told;
  failures.Report(told, true);
  EXPECT_EQ(told.text,
            "morvel: printing on \"/dev/lp0\": No such file or directory\n"
            "morvel: LPT1 is unset and no default printer was found (none here), so morvel "
            "prints on /dev/lp0; choose one\n");
}

}  // namespace
}  // namespace morvel
