/*
 * Keeps the reasons why prints failed and writes them out as lines of bounded length. A port sets
 * a reason in PortFailures, whose Result passes it to PrintFailures::Failed; PrintEnded then
 * closes the print, and adds the error's own text only where nothing was reported for it. One
 * flag, shared by all printers, carries that from Failed to PrintEnded, so prints must not
 * overlap. PrintDeadlines works out how long a port may wait for a byte, and PutPrintable filters
 * the text that goes into a line.
 */
#include "platform/common/PrintFailures.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>

#include "runtime/Cp437.h"
#include "runtime/RunTime.h"

namespace morvel {
namespace {

// The length of the UTF-8 sequence of a printable character past ASCII at the start of `text`,
// or 0: well formed, and no C1 control or line or paragraph separator.
std::size_t PrintableUtf8(std::string_view text) {
  const cp437::Decoded c = cp437::FromUtf8(text);
  if (c.code < 0xA0 || c.code == 0x2028 || c.code == 0x2029) return 0;
  return c.length;
}

}  // namespace

PrintFailures::PrintFailures() {
  printers_.reserve(2);  // a program has one printer, or two to choose from
  failures_.reserve(8);
}

// The index stays valid because printers are never removed.
PrintFailures::Printer PrintFailures::Add(std::string name) {
  printers_.push_back({std::move(name)});
  return printers_.size() - 1;
}

void PrintFailures::Advise(std::string_view advice) noexcept {
  try {
    advice_ = advice;
  } catch (const std::bad_alloc&) {
    // A failed assignment leaves the earlier advice in place, which would not fit the prints from
    // now on.
    advice_.clear();
  }
}

void PrintFailures::Failed(Printer printer, std::string_view reason) noexcept {
  // Set before anything that can throw, so that PrintEnded adds no second reason.
  reported_ = true;
  try {
    reportedAdvice_ = advice_;
  } catch (const std::bad_alloc&) {
    reportedAdvice_.clear();  // the failure is reported all the same, without it
  }
  try {
    // Only the last entry is compared, which keeps the order: reasons A, A, B, A become A twice,
    // B, A.
    if (!failures_.empty() && failures_.back().printer == printer &&
        failures_.back().reason == reason) {
      ++failures_.back().prints;
    } else {
      failures_.push_back({printer, std::string(reason), 1});
    }
  } catch (const std::bad_alloc&) {
    // Counting takes no memory, so it works where keeping the reason did not.
    ++printers_[printer].outOfMemory;
  }
}

void PrintFailures::PrintEnded(Printer printer, int error) noexcept {
  if (error != 0 && !reported_) {
    try {
      std::string text(ErrorText(error));  // "Out of paper", in the message's lower case
      text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      Failed(printer, "the print was cut short: " + text);
    } catch (const std::bad_alloc&) {
      ++printers_[printer].outOfMemory;
    }
  }
  // Cleared after a whole print too, ready for the next one.
  reported_ = false;
}

void PrintFailures::Report(std::FILE* stream, bool utf8) const {
  struct Stream : ByteSink {
    explicit Stream(std::FILE* file) : file_(file) {}
    void Write(std::string_view line) override { std::fwrite(line.data(), 1, line.size(), file_); }
    std::FILE* file_;
  } out(stream);
  Report(out, utf8);
  std::fflush(stream);
}

void PrintFailures::Report(ByteSink& out, bool utf8) const {
  // Each line made in place, without taking memory, and written in one piece.
  char text[1024];
  std::span<char> room;
  // Cuts `part` to the room left in `text` and moves `room` past it.
  const auto put = [&](std::string_view part) {
    const std::size_t length = std::min(part.size(), room.size());
    part.copy(room.data(), length);
    room = room.subspan(length);
  };
  const auto write = [&] {
    const std::size_t length = sizeof text - 1 - room.size();
    text[length] = '\n';  // a byte was kept for it: a line cut short is still a line
    out.Write(std::string_view(text, length + 1));
  };
  // Where a line would be too long, the printer's name loses its middle, never the reason.
  const auto line = [&](Printer printer, std::string_view reason) {
    constexpr std::string_view kStart = "morvel: printing on \"", kBetween = "\": ", kCut = "...";
    const std::string& name = printers_[printer].name;
    room = std::span<char>(text, sizeof text - 1);
    // The reason is filtered first, since its length decides how much room the name gets.
    char said[sizeof text];
    const std::size_t saidLength = PutPrintable(said, reason, utf8);
    put(kStart);
    // The inner min keeps the unsigned difference from wrapping. With a 40-byte reason, 1002 bytes
    // are left after the start, so the name gets 1002 - 43 = 959; a longer one keeps 478 bytes at
    // each end around the dots.
    const std::size_t forName = room.size() - std::min(room.size(), kBetween.size() + saidLength);
    // The raw size will do, as PutPrintable never puts more bytes than it reads.
    if (name.size() <= forName) {
      room = room.subspan(PutPrintable(room, name, utf8));
    } else {
      // Its start and its end, the end from a character's first byte.
      const std::size_t half = forName > kCut.size() ? (forName - kCut.size()) / 2 : 0;
      room = room.subspan(PutPrintable(room.first(half), name, utf8));
      put(kCut);
      std::size_t from = name.size() - half;
      // Bytes of the form 10xxxxxx continue a UTF-8 character; starting on one would show as '?'.
      while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) {
        ++from;
      }
      room = room.subspan(PutPrintable(room.first(half), name.substr(from), utf8));
    }
    put(kBetween);
    put(std::string_view(said, saidLength));
    write();
  };
  bool failed = false;
  for (const auto& [printer, reason, prints] : failures_) {
    for (std::size_t i = 0; i < prints; ++i) line(printer, reason);
    failed = true;
  }
  // These come after the other failures, grouped by printer, as their place in the order was not
  // kept.
  for (Printer printer = 0; printer < printers_.size(); ++printer) {
    const std::size_t outOfMemory = printers_[printer].outOfMemory;
    for (std::size_t i = 0; i < outOfMemory; ++i) line(printer, "out of memory");
    failed = failed || outOfMemory > 0;
  }
  if (failed && !reportedAdvice_.empty()) {
    // The last line used up part of the room, so it starts afresh.
    room = std::span<char>(text, sizeof text - 1);
    put("morvel: ");
    room = room.subspan(PutPrintable(room, reportedAdvice_, utf8));
    write();
  }
}

int PortFailures::Result(int error) {
  if (error != 0) PrintFailed(reason_);
  return error;
}

void PortFailures::PrintFailed(std::string_view reason) {
  if (failures_ != nullptr) failures_->Failed(printer_, reason);
}

void PortFailures::PrintEnded(int error) {
  if (failures_ != nullptr) failures_->PrintEnded(printer_, error);
}

// Minutes are tried before seconds: 120000 gives "2 minutes", 90000 "90 seconds", 1500 "1500 ms".
std::string Duration(std::chrono::milliseconds time) {
  const auto count = time.count();
  if (count % 1000 != 0) return std::to_string(count) + " ms";
  if (count % 60000 == 0)
    return std::to_string(count / 60000) + (count == 60000 ? " minute" : " minutes");
  return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
}

// With 30 s a byte and 120 s a print, a call 100 s after the first returns 20 s, and one after 130
// s returns 0. The print's end is fixed at the first call and holds until PrintEnded.
std::chrono::milliseconds PrintDeadlines::NextByte(Clock::time_point now) {
  if (!printing_) {
    printing_ = true;
    printEnds_ = now + print_;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(printEnds_ - now);
  // Kept for Missed, which therefore speaks of the latest call only.
  printDeadlineNearer_ = left < byte_;
  return std::max(std::min(left, byte_), std::chrono::milliseconds(0));
}

std::string PrintDeadlines::Missed() const {
  return printDeadlineNearer_
             ? "the printer did not take the whole print within " + Duration(print_)
             : "the printer took no byte within " + Duration(byte_);
}

std::size_t PutPrintable(std::span<char> out, std::string_view text, bool utf8) {
  std::size_t at = 0;
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = utf8 && byte >= 0x80 ? PrintableUtf8(text) : 0;
    // A character that does not fit whole is left out, so the output never ends inside one.
    if (at + std::max<std::size_t>(length, 1) > out.size()) break;
    if (length > 0) {
      text.copy(out.data() + at, length);
      at += length;
    } else {
      length = 1;
      out[at++] = byte < 0x20 || byte == 0x7F ? ' ' : byte < 0x80 ? text[0] : '?';
    }
    text.remove_prefix(length);
  }
  return at;
}

}  // namespace morvel
