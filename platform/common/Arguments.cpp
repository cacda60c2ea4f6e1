/*
 * Matches arguments against two long options: AskedBy takes them in order through QuestionNamed,
 * while AsksSomething looks only at their count and a lone "--".
 */
#include "platform/common/Arguments.h"

namespace morvel {
namespace {

Question QuestionNamed(std::string_view argument) {
  // "--" is a prefix of both names; a third character tells them apart, so "--h" is help.
  if (argument.size() < 3 || !argument.starts_with("--")) return Question::kNone;
  if (std::string_view("--help").starts_with(argument)) return Question::kHelp;
  if (std::string_view("--version").starts_with(argument)) return Question::kVersion;
  return Question::kNone;
}

}  // namespace

Asked AskedBy(std::span<const std::string_view> arguments) {
  Asked asked;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (!optionsEnded && arguments[i] == "--") {
      optionsEnded = true;
      continue;
    }
    const Question question = optionsEnded ? Question::kNone : QuestionNamed(arguments[i]);
    // Overrides a question already found: "--help x" gives kNone and place 1.
    if (question == Question::kNone) return {Question::kNone, i};
    if (asked.question == Question::kNone) asked.question = question;
  }
  return asked;
}

bool AsksSomething(std::span<const std::string_view> arguments) {
  return arguments.size() > 1 || (arguments.size() == 1 && arguments[0] != "--");
}

}  // namespace morvel
