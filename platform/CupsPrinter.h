#pragma once

#include <chrono>
#include <string>

#include "platform/PrinterConnection.h"

struct MorvelCupsQueue;

namespace morvel {

// A queue of the print service (CUPS), through the module that links libcups. The job that
// the bytes go into is handed over when the channel closes, or once no byte has come for
// kReleaseAfter while the viewer waits for a key.
class CupsPrinter : public PrinterConnection {
 public:
  static constexpr std::chrono::seconds kReleaseAfter{2};

  explicit CupsPrinter(std::string queue) : queue_(std::move(queue)) {}
  ~CupsPrinter() override { Close(); }

  int Open() override;
  int WriteByte(std::uint8_t byte) override;
  void Close() override;
  std::optional<Clock::time_point> ReleaseDue() const override;
  void Release() override;

 private:
  struct Module;
  static const Module* LoadModule();

  std::string queue_;  // empty: the user's default destination
  MorvelCupsQueue* open_ = nullptr;
  bool spooling_ = false;  // bytes have gone into a job not yet handed over
  Clock::time_point lastByte_{};
};

}  // namespace morvel
