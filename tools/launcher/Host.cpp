// The host's command line, made from the table of subcommands. Exit statuses: 0 success, 1 the work
// failed, 2 the command line was wrong; every failure says why in one line on standard error.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "Main/ShellInfo.h"
#include "Streams.h"
#include "Subcommand.h"
#include "Validators.h"
#include "engine/SystemInfo.h"
#include "runtime/ModuleBuilder.h"

namespace launcher {
namespace {

constexpr int kFailed = 1;
constexpr int kWrongCommandLine = 2;

/// Edits (insertions, deletions, substitutions, swaps of neighbours) that turn `a` into `b`.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

/// The candidate nearest to `word`, when it is near enough to be what was meant.
std::optional<std::string> Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
  for (const auto& candidate : candidates) {
    std::size_t distance = EditDistance(word, candidate);
    if (word.size() >= 2 && candidate.starts_with(word)) distance = std::min<std::size_t>(distance, 1);
    if (distance < bestDistance) bestDistance = distance, best = candidate;
  }
  if (bestDistance > std::max<std::size_t>(2, word.size() / 3)) return std::nullopt;
  return best;
}

/// The names a user is offered: every subcommand but the hidden ones.
std::vector<std::string> ShownNames() {
  std::vector<std::string> names;
  for (const Subcommand* row : Subcommands())
    if (!row->hidden) names.emplace_back(row->name);
  return names;
}

bool Named(std::string_view word) {
  const auto rows = Subcommands();
  return std::any_of(rows.begin(), rows.end(), [word](const Subcommand* row) { return row->name == word; });
}

std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string VersionText() {
  const runtime::AbiStamp abi = runtime::CurrentAbiStamp();
  std::ostringstream text;
  text << "launcher " << TESSERA_HOST_VERSION << "\n"
       << "launcher shell " << Main::ShellInfo::Version() << "\n"
       << engine::SystemInfo::EngineName() << " " << engine::SystemInfo::EngineVersion() << "\n"
       << "module ABI " << abi.version << " (value " << abi.valueSize << ", string " << abi.stringSize
       << ", module builder " << abi.moduleBuilderSize << ", type builder " << abi.typeBuilderSize << " bytes)";
  return text.str();
}

// Never destroyed: the library flushes std::cout after every static object here is gone.
StandardOutputBuffer* const standardOutput = new StandardOutputBuffer;

/// Whether everything written to standard output reached it; says why not.
bool StandardOutputWritten(const std::string& command) {
  std::cout.flush();
  if (std::cout.good() && standardOutput->Error() == 0) return true;
  const int error = standardOutput->Error() != 0 ? standardOutput->Error() : EIO;
  std::cerr << command << ": cannot write to standard output: " << std::strerror(error) << "\n";
  return false;
}

/// The subcommand running now, as its lines name it, and whether it has told of a failure.
std::string running = "launcher";
bool toldFailure = false;

/// A usage error: one line naming the command and the fault, then the status.
int WrongCommandLine(const std::string& command, const std::string& message) {
  std::cerr << command << ": " << message << " (see '" << command << " --help')\n";
  return kWrongCommandLine;
}

}  // namespace

void Tell(std::string_view what) { std::cerr << running << ": " << what << "\n"; }

void TellFailure(std::string_view what) {
  Tell(what);
  toldFailure = true;
}

int Main(int argc, char** argv) {
  std::cout.rdbuf(standardOutput);
  // Under a file-size limit a write that passes it fails (EFBIG) and is reported as any failed
  // write is, rather than ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Host of the launcher shell: runs the app, packs its entry module, and more."};
  app.require_subcommand(1);
  app.option_defaults()->always_capture_default();
  app.set_version_flag("--version", VersionText(),
                       "Print the versions of the host, the shell, the engine and the module ABI");
  std::vector<std::pair<CLI::App*, Runner>> commands;
  for (const Subcommand* row : Subcommands()) {
    CLI::App* command = app.add_subcommand(std::string(row->name), std::string(row->summary));
    if (row->hidden) command->group("");
    commands.emplace_back(command, row->declare(*command));
    // Unknown options are caught after parsing, so that each can be answered with a "did you mean".
    command->allow_extras();
  }

  // A first word that names no subcommand is most likely a mistyped one.
  if (argc > 1 && argv[1][0] != '-' && !Named(argv[1])) {
    const auto names = ShownNames();
    const auto nearest = Nearest(argv[1], names);
    return WrongCommandLine("launcher",
                            std::string("unknown subcommand '") + argv[1] + "'; " +
                                (nearest ? "did you mean '" + *nearest + "'?" : "one of " + Joined(names, ", ")));
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {  // help or version
      app.exit(error);
      return StandardOutputWritten(running) ? 0 : kFailed;
    }
    for (const CLI::App* command : app.get_subcommands()) running = "launcher " + command->get_name();
    return WrongCommandLine(running, error.what());
  }
  for (const auto& [command, run] : commands) {
    if (!*command) continue;
    running = "launcher " + command->get_name();
    const auto extras = command->remaining();
    if (!extras.empty()) {
      std::string message = "unexpected '" + extras.front() + "'";
      if (extras.front().starts_with("-")) {
        const auto word = extras.front().substr(0, extras.front().find('='));
        const auto nearest = Nearest(word, OptionNames(*command));
        message = "unknown option '" + word + "'" + (nearest ? "; did you mean '" + *nearest + "'?" : "");
      }
      return WrongCommandLine(running, message);
    }
  }

  int status = 0;
  for (const auto& [command, run] : commands) {
    if (!*command) continue;
    try {
      run();
    } catch (const UsageError& error) {
      status = WrongCommandLine(running, error.what());
    } catch (const Failure& error) {
      std::cerr << running << (error.Mode().empty() ? "" : " " + error.Mode()) << ": " << error.what() << "\n";
      status = kFailed;
    } catch (const std::exception& error) {
      Tell(error.what());
      status = kFailed;
    }
  }
  if (toldFailure && status == 0) status = kFailed;
  if (!StandardOutputWritten(running) && status == 0) status = kFailed;
  return status;
}

}  // namespace launcher
