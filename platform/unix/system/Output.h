#pragma once

#include <string>
#include <string_view>

#include "runtime/TextScreen.h"

namespace morvel {

// Standard output. Text for redirected output is buffered; the terminal's frames go out at
// once, each in one write. A write that fails breaks it for good: nothing more is written.
class Output : public ByteSink {
 public:
  explicit Output(int fd) : fd_(fd) {}

  // Buffered: the text of a redirected screen.
  void Write(std::string_view bytes) override;
  // What is buffered, then `bytes`, now; false once the output is broken.
  bool Send(std::string_view bytes = {});
  // `bytes` as far as the output takes them now, broken or not: a terminal whose writes failed
  // may still take the bytes that give it back.
  void SendWithoutWaiting(std::string_view bytes) const;
  bool Broken() const { return broken_; }
  // The error of a write that failed, other than EPIPE (a reader that has gone, which is a
  // normal end); 0 if none.
  int Error() const { return error_; }

 private:
  bool WriteAll(std::string_view bytes);

  int fd_;
  bool broken_ = false;
  int error_ = 0;
  std::string buffered_;
};

// Writes `bytes` to `fd` as far as it takes them now, without waiting; safe inside a signal
// handler.
void WriteWithoutWaiting(int fd, std::string_view bytes);

}  // namespace morvel
