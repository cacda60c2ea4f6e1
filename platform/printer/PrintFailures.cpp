/*
 * Collects the reasons of failed prints, writes a line for each print, and puts a time span into
 * words.
 */
#include "platform/printer/PrintFailures.h"

#include <string>

namespace morvel {

void PrintFailures::Failed(std::string_view reason) {
  // Only the latest entry is compared, which keeps the order: reasons A, A, B, A are stored as A
  // twice, B once, A once.
  if (!reasons_.empty() && reasons_.back().first == reason) {
    ++reasons_.back().second;
  } else {
    reasons_.emplace_back(reason, 1);
  }
}

void PrintFailures::Report(std::FILE* stream) const {
  for (const auto& [reason, prints] : reasons_) {
    for (std::size_t i = 0; i < prints; ++i) {
      std::fprintf(stream, "morvel: printing on %s: %s\n", printer_.c_str(), reason.c_str());
    }
  }
  std::fflush(stream);
}

std::string Duration(std::chrono::milliseconds time) {
  const auto count = time.count();
  if (count % 1000 != 0) return std::to_string(count) + " ms";
  return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
}

}  // namespace morvel
