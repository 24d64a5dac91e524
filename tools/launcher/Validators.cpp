/*
 * Builds the option checks and shared option groups that subcommands attach to their CLI11
 * commands. A check returns an empty string to accept the text and a sentence to refuse it, which
 * CLI11 reports. The number checks parse the whole text with from_chars, so the result does not
 * depend on the locale. Option groups bind directly to the caller's variables, which must
 * therefore outlive parsing.
 */
#include "Validators.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace launcher {
namespace {

// Text left over after the number, as in "3x", is refused by the test on at. from_chars accepts
// "inf" and "nan", hence the isfinite test; it takes no leading space or plus sign.
bool ReadNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end && std::isfinite(value);
}

}  // namespace

CLI::Validator Above(double floor) {
  return CLI::Validator(
      [floor](std::string& text) -> std::string {
        double value = 0;
        // The floor itself is refused: with a floor of 0, "0" fails and "0.5" passes.
        if (ReadNumber(text, value) && value > floor) return {};
        std::ostringstream message;
        message << "must be a number above " << floor << ", not '" << text << "'";
        return message.str();
      },
      "");
}

CLI::Validator WholeFrom(long long low, long long high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        const auto [at, error] = std::from_chars(text.data(), end, value);
        // Both bounds are included, so from 1 to 240 "240" passes and "241" does not. "1e3" stops
        // at the e and is refused, and a number too large for long long comes back as an error.
        if (error == std::errc() && at == end && value >= low && value <= high) return {};
        // The type's largest value as high stands for no upper limit, and the message leaves it
        // out.
        if (high == std::numeric_limits<long long>::max()) {
          return "must be a whole number from " + std::to_string(low) + " up, not '" + text + "'";
        }
        return "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + text +
               "'";
      },
      "");
}

CLI::Validator OneOf(std::vector<std::string> words) {
  return CLI::Validator(
      [words = std::move(words)](std::string& text) -> std::string {
        if (std::find(words.begin(), words.end(), text) != words.end()) return {};
        return "must be one of " + Joined(words, ", ") + ", not '" + text + "'";
      },
      "");
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  // The separator goes before every word once there is text: "a" and "b" with ", " give "a, b". No
  // words give an empty string.
  for (const auto& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

CLI::Option* AddColourOption(CLI::App& command, std::string& mode) {
  return command
      .add_option("--color", mode,
                  "Colour: auto (on a terminal, unless NO_COLOR is set or TERM is dumb), always or never")
      ->check(OneOf({"auto", "always", "never"}));
}

void AddViewOptions(CLI::App& command, ViewOptions& view) {
  command
      .add_option("--type", view.types,
                  "Show only these message types, e.g. error,warning (normal, warning, error, system, input, output, "
                  "engine)")
      ->default_str("");
  // The default shown in the help is the value view.level holds at this moment, so a caller's own
  // default must be set before this call.
  command
      .add_option("--level", view.level,
                  "Show this level and above: error (errors and exceptions, the engine's among them), warning, or "
                  "info (everything)")
      ->capture_default_str();
  command.add_option("--grep", view.grep,
                     "Show only messages whose text holds a match of this regular expression (ECMAScript)");
  command.add_flag("--stack", view.wholeStacks,
                   "Show each grey stack block whole (by default: one line, its frame count)");
  // The {false} suffix makes this flag store false in the same variable that --stack sets to true.
  command.add_flag("--no-stack{false}", view.wholeStacks, "Fold each grey stack block to one line (the default)");
  command.add_flag("--collapse", view.collapse, "Show a run of the same message once, ending in \u00D7N");
  command.add_flag("--time", view.time, "Put the time each message was read before it, to the millisecond");
}

}  // namespace launcher
