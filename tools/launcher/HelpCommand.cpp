// `launcher help [SUBCOMMAND]`: what `launcher --help` and `launcher SUBCOMMAND --help` print.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "Subcommand.h"
#include "Validators.h"

namespace launcher {
namespace {

Runner DeclareHelp(CLI::App& command) {
  auto asked = std::make_shared<std::string>();
  std::vector<std::string> names;
  for (const Subcommand* row : Subcommands())
    if (!row->hidden) names.emplace_back(row->name);
  command.add_option("subcommand", *asked, "The subcommand whose options to show (default: the host's)")
      ->check(OneOf(names));
  return [asked, &command] {
    const CLI::App& host = *command.get_parent();
    // As the --help flag prints them: the host's help names the host alone; a subcommand's, both.
    if (asked->empty()) {
      std::cout << host.get_formatter()->make_help(&host, host.get_name(), CLI::AppFormatMode::Normal);
      return;
    }
    const CLI::App& subcommand = *host.get_subcommand(*asked);
    std::cout << subcommand.get_formatter()->make_help(&subcommand, host.get_name() + " " + subcommand.get_name(),
                                                       CLI::AppFormatMode::Normal);
  };
}

}  // namespace

extern const Subcommand kHelp{"help", "Show the options of the host or of one subcommand, as --help does", DeclareHelp};

}  // namespace launcher
