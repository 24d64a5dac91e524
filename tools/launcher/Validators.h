// Checks and option groups several subcommands share. A refusal is one short sentence, whatever
// the range of the type behind the option.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "DisplayForm.h"

namespace launcher {

/// A number above `floor` (a finite one).
CLI::Validator Above(double floor);
/// A whole number from `low` to `high`.
CLI::Validator WholeFrom(long long low, long long high);
/// One of `words`.
CLI::Validator OneOf(std::vector<std::string> words);
/// The words with `separator` between them.
std::string Joined(const std::vector<std::string>& words, const char* separator);

/// `--color auto|always|never`, into `mode`.
CLI::Option* AddColourOption(CLI::App& command, std::string& mode);

/// How a viewer shows the console's messages: `--type`, `--level`, `--grep`, `--stack` (and
/// `--no-stack`, the default), `--collapse` and `--time`.
void AddViewOptions(CLI::App& command, ViewOptions& view);

}  // namespace launcher
