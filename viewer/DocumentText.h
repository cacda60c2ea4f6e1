#pragma once

#include <array>
#include <string>
#include <string_view>

namespace morvel {

// The built-in information sheet and its one program-wide read cursor.
class DocumentText {
 public:
  static constexpr int kLines = 71;
  static constexpr const char* kTitle = "Zarbo Slot Machine";  // as line 2 has it

  void Rewind() { readCursor_ = 1; }
  // The line under the cursor, then the cursor moves on; past line 71 raises "Out of DATA".
  // The text lives as long as the program; callers copy it into a variable of their own.
  std::string_view ReadLine();
  int ReadCursor() const { return readCursor_; }

  // Stored form: empty, or one blank followed by the line's text.
  static const std::array<std::string_view, kLines>& Records();

 private:
  int readCursor_ = 1;  // 72: every line has been read
};

}  // namespace morvel
