#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "runtime/RunTime.h"

namespace morvel {

// The printer device "LPT1" as the operating system offers it. Each call answers 0, or the
// number of the error it failed with.
class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  virtual int Open() = 0;  // in raw mode: bytes pass untranslated
  virtual int WriteByte(std::uint8_t byte) = 0;
  // The print under way has ended: whole (`error` 0), or cut short by error `error`. Sent
  // nothing of its own; a device has had every byte already, a spooler hands the print over
  // or drops it.
  virtual void EndPrint(int error) = 0;
  virtual void Close() = 0;
};

// Counts the print head's column, keeps lines within 80 columns, turns CR into CR LF and
// hands every byte to the device in a write of its own.
class Printer : public Channel {
 public:
  static constexpr int kWidth = 80;
  using Where = std::source_location;

  explicit Printer(PrinterPort& port) : port_(port) {}

  void PrinterWrite(std::string_view text, Where where = Where::current());
  void PrinterWriteLine(std::string_view text, Where where = Where::current());
  // The print is over: whole, or cut short by error `error`; reported to the port, open or not.
  void EndPrint(int error) { port_.EndPrint(error); }
  void Close() override;  // ClosePrinter: sends nothing, keeps the column

  int Column() const { return printerColumn_; }
  bool ChannelOpen() const { return channelOpen_; }

 private:
  void OpenPrinter(const Where& where);
  void SendText(std::string_view text, const Where& where);
  void SendByte(std::uint8_t byte, const Where& where);
  void Send(std::uint8_t byte, const Where& where);
  void LineEnd(const Where& where);

  PrinterPort& port_;
  bool channelOpen_ = false;
  // Printable bytes sent since the last carriage return; lasts as long as the process.
  std::uint8_t printerColumn_ = 0;
  // The layer has just sent CR LF of its own, so a line feed that comes next is dropped.
  bool lineFeedSent_ = false;
};

}  // namespace morvel
