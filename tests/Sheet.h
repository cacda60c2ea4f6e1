#pragma once

#include <string>
#include <string_view>

#include "viewer/DocumentText.h"

namespace morvel::test {

// The text of document line `line` (1 to 71): its record without the leading blank that the
// record's print position takes.
inline std::string LineText(int line) {
  const std::string_view record = DocumentText::Records()[static_cast<std::size_t>(line - 1)];
  return record.empty() ? "" : std::string(record.substr(1));
}

// Document line `line` as a page shows it, from column 10; "" for lines the sheet lacks.
inline std::string ShownLine(int line) {
  if (line < 1 || line > DocumentText::kLines) return "";
  const std::string text = LineText(line);
  return text.empty() ? "" : std::string(9, ' ') + text;
}

// What a complete print sends: lines 1 to 59, each behind ten blanks, with CR LF.
inline std::string PrintedSheet() {
  std::string bytes;
  for (int line = 1; line <= 59; ++line) bytes += std::string(10, ' ') + LineText(line) + "\r\n";
  return bytes;
}

}  // namespace morvel::test
