/*
 * Passes text to the printer port byte by byte while tracking the head's column, so that lines
 * break at the paper's width. The first write opens the port; after that SendText decides whether
 * to start a new line, SendByte adds line feeds and wraps, and Send raises any error of the port
 * as an exception.
 */
#include "runtime/Printer.h"

#include <algorithm>

namespace morvel {
namespace {

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

constexpr bool IsPrintable(std::uint8_t byte) { return byte >= 0x20; }

}  // namespace

void Printer::PrinterWrite(std::string_view text, Where where) {
  if (!channelOpen_) OpenPrinter(where);
  SendText(text, where);
}

void Printer::PrinterWriteLine(std::string_view text, Where where) {
  if (!channelOpen_) OpenPrinter(where);
  SendText(text, where);
  LineEnd(where);
}

void Printer::Close() {
  if (!channelOpen_) return;
  port_.Close();
  channelOpen_ = false;
}

void Printer::OpenPrinter(const Where& where) {
  if (const int error = port_.Open()) RaiseError(error, where);
  // Set only after a successful Open, so a write after a failed one tries to open again.
  channelOpen_ = true;
}

void Printer::SendText(std::string_view text, const Where& where) {
  const std::size_t length = text.size();
  // At column 70 a text of 10 still fits, while one of 11 starts on a new line. At column 0 a long
  // text is sent as it is and SendByte wraps it.
  const bool fits = length <= static_cast<std::size_t>(kWidth - printerColumn_) && length < 256;
  if (printerColumn_ > 0 && !text.empty() && !fits) LineEnd(where);
  for (char c : text) SendByte(static_cast<std::uint8_t>(c), where);
}

void Printer::SendByte(std::uint8_t byte, const Where& where) {
  int column = printerColumn_;
  if (IsPrintable(byte)) {
    ++column;
  } else if (byte == kCarriageReturn) {
    column = 0;
  } else if (byte == kBackspace) {
    column = std::max(0, column - 1);
  }
  if (byte != kLineFeed || !lineFeedSent_) Send(byte, where);
  lineFeedSent_ = false;
  if (byte == kCarriageReturn) {
    Send(kLineFeed, where);
    lineFeedSent_ = true;  // only once the line feed is out: a lost one is never skipped
  }
  // The 80th character ends its line at once, so the column never rests at 80.
  if (IsPrintable(byte) && column >= kWidth) {
    SendByte(kCarriageReturn, where);
    column = 0;
  }
  // A failed send throws before this line, which leaves the column as it was.
  printerColumn_ = static_cast<std::uint8_t>(column);
}

void Printer::Send(std::uint8_t byte, const Where& where) {
  if (const int error = port_.WriteByte(byte)) RaiseError(error, where);
}

void Printer::LineEnd(const Where& where) {
  SendByte(kCarriageReturn, where);
  // Dropped by SendByte, whose carriage return has just sent a line feed; the line ends once, not
  // twice.
  SendByte(kLineFeed, where);
}

}  // namespace morvel
