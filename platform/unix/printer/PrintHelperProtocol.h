#pragma once

#include <cstddef>
#include <string_view>

// The print helper, the one program of morvel that links libcups: `morvel-cups [QUEUE [TITLE]]`
// (QUEUE empty or absent: the user's default destination; TITLE: each job's, "morvel" unless
// given). The viewer starts it at its first print to a "cups:" queue and writes the printer's
// bytes to its standard input, as it would to a device, each byte kEscape doubled; kEscape and
// another byte is one of the viewer's words, in order with the bytes around it. The helper
// replies on its standard output: kReady once the queue is open and takes jobs, and again each
// time the print service has taken a print; or, when it fails, an error number followed by the
// reason in words (at most 255 bytes, all in one write), and then it ends with that number as
// its exit status. Asked for the default destination where the print service names none (or
// cannot be reached, or the helper is not built), it replies with kNoDestination in the error's
// place, and ends with kDeviceUnavailable.
//
// The helper keeps a print's bytes until the viewer's word says how the print ended:
// kPrintComplete hands them over as one job, in one request, which counts as taken only once the
// print service has responded to it with success; a request cut short on the way is one the print
// service never takes. kPrintCut drops them, and nothing of them reaches the print service. When
// its input ends, the helper drops what it keeps and ends with status 0, at once: a viewer that has
// gone leaves nothing behind.
namespace morvel::print_helper {

constexpr const char* kProgram = "morvel-cups";
constexpr unsigned char kReady = 0;
constexpr unsigned char kNoDestination = 0xFE;  // no run-time error has this number
constexpr unsigned char kEscape = 0xFF;
constexpr unsigned char kPrintComplete = 'c';
constexpr unsigned char kPrintCut = 'x';
// Opening the queue, or handing a print over, gives up after this long, whatever the print
// server does.
constexpr int kRequestTimeoutMs = 3000;
constexpr std::size_t kLongestReason = 255;

// The viewer's side of its input: a printer byte as it is sent, kEscape doubled; its length.
inline std::size_t EncodeByte(unsigned char byte, unsigned char (&out)[2]) {
  out[0] = out[1] = byte;
  return byte == kEscape ? 2 : 1;
}
// One of the viewer's words (kPrintComplete, kPrintCut), as it is sent.
inline void EncodeWord(unsigned char word, unsigned char (&out)[2]) {
  out[0] = kEscape;
  out[1] = word;
}

// The helper's side of its input: the viewer's bytes, one at a time, back into the printer's
// bytes and the viewer's words.
class InputDecoder {
 public:
  struct Item {
    enum Kind { kNothing, kByte, kWord } kind;
    unsigned char value;
  };
  Item Feed(unsigned char byte) {
    if (!escaped_ && byte == kEscape) {
      escaped_ = true;
      return {Item::kNothing, 0};
    }
    const bool word = escaped_ && byte != kEscape;
    escaped_ = false;
    return {word ? Item::kWord : Item::kByte, byte};
  }

 private:
  bool escaped_ = false;  // the last byte was a kEscape that began a pair
};

// The helper's error reply, made without taking memory: the number, then the reason cut to
// kLongestReason bytes, for one write; its length.
inline std::size_t EncodeError(unsigned char error, std::string_view reason,
                               char (&out)[1 + kLongestReason]) {
  out[0] = static_cast<char>(error);
  return 1 + reason.copy(out + 1, kLongestReason);
}

}  // namespace morvel::print_helper
