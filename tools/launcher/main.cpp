// launcher: the host. Runs the sample app, packs its entry module, seals files, computes CRC-32s.
// Exit statuses: 0 success, 1 the work failed, 2 the command line was wrong; every failure says
// why in one line on standard error.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <tuple>

#include "Commands.h"
#include "DevicePreset.h"
#include "Main/ShellInfo.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Streams.h"
#include "engine/Errors.h"
#include "engine/SystemInfo.h"
#include "runtime/ModuleBuilder.h"

namespace {

constexpr int kUsageError = 2;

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

std::vector<std::string> SubcommandNames(CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
  return names;
}

std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

/// A usage error: one line naming the command and the fault, status 2.
int UsageError(const std::string& command, const std::string& message) {
  std::cerr << command << ": " << message << " (see '" << command << " --help')\n";
  return kUsageError;
}

// Validators whose refusals are one short sentence, whatever the range of the type behind them.
bool ReadNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end && std::isfinite(value);
}

CLI::Validator Above(double floor) {
  return CLI::Validator(
      [floor](std::string& text) -> std::string {
        double value = 0;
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
        if (error == std::errc() && at == end && value >= low && value <= high) return {};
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
launcher::StandardOutputBuffer* const standardOutput = new launcher::StandardOutputBuffer;

/// Whether everything written to standard output reached it; says why not.
bool StandardOutputWritten(const std::string& command) {
  std::cout.flush();
  if (std::cout.good() && standardOutput->Error() == 0) return true;
  const int error = standardOutput->Error() != 0 ? standardOutput->Error() : EIO;
  std::cerr << command << ": cannot write to standard output: " << std::strerror(error) << "\n";
  return false;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): only the fixed command line is set up outside the try
int main(int argc, char** argv) {
  std::cout.rdbuf(standardOutput);
  CLI::App app{"Host of the launcher shell: runs the app, packs its entry module, and more."};
  app.require_subcommand(1);
  app.option_defaults()->always_capture_default();
  app.set_version_flag("--version", VersionText(),
                       "Print the versions of the host, the shell, the engine and the module ABI");
  const std::vector<std::string> colourModes = {"auto", "always", "never"};
  const char* colourHelp = "Colour: auto (on a terminal, unless NO_COLOR is set or TERM is dumb), always or never";

  launcher::RunOptions run;
  auto* runCommand = app.add_subcommand("run", "Boot the app and run its frame loop, printing the engine's log");
  runCommand
      ->add_option("--app", run.app,
                   "App folder to run (default: the bundled sample, laid out in $XDG_STATE_HOME/launcher/sample, "
                   "or ~/.local/state/launcher/sample)")
      ->check(CLI::ExistingDirectory);
  runCommand->footer(
      "An app folder holds Resources/ (the built-in resources, among them the packed entry module), Data/, "
      "StreamingAssets/ and Persistent/, which keeps the preferences (Persistent/preferences.db) and the "
      "console's log files (Persistent/Log/).\n\nDevice presets (--device; on a phone or tablet the console's "
      "scale, the splash order, the submitting of a line when editing ends and the gestures are the device's):\n" +
      launcher::DevicePresetListing());
  runCommand->add_option("--frames", run.frames, "Frames to run (default: until interrupted)")
      ->check(WholeFrom(0, std::numeric_limits<long long>::max()))
      ->default_str("");
  runCommand->add_option("--fps", run.fps, "Frames per second of the loop")->check(Above(0));
  runCommand->add_option("--record", run.record,
                         "Write every frame as a PNG into this folder; the clock then advances 1/fps per frame");
  runCommand->add_option("--screenshot", run.screenshot, "Write the last frame as this PNG (with --frames)");
  runCommand
      ->add_option("--seed", run.seed,
                   "Seed of the engine's random numbers (default: 0 with --record or --screenshot, so pictures "
                   "repeat; otherwise from the system)")
      ->check(WholeFrom(0, 4294967295LL));
  runCommand->add_flag("--window", run.window,
                       "Show the frames in a window: keys, the mouse as a finger, F3 held for three fingers");
  runCommand->add_flag(
      "--remote", run.remote,
      "Open the remote console on its default port, as --exec remote does (before the other --exec lines)");
  std::vector<std::string> deviceNames;
  for (const auto& preset : launcher::DevicePresets()) deviceNames.emplace_back(preset.name);
  runCommand
      ->add_option("--device", run.device,
                   "Run as on this device: its screen size, density, orientation and platform (the presets are "
                   "listed below)")
      ->check(OneOf(deviceNames));
  runCommand->add_option("--width", run.width, "Screen width in pixels (default: the device's)")
      ->check(WholeFrom(16, 7680));
  runCommand->add_option("--height", run.height, "Screen height in pixels (default: the device's)")
      ->check(WholeFrom(16, 4320));
  runCommand->add_option("--dpi", run.dpi, "Screen density in dots per inch (default: the device's)")
      ->check(WholeFrom(1, 2000));
  runCommand
      ->add_option("--exec", run.exec,
                   "A console command line to run once the console exists, as if typed (repeatable, in order), "
                   "e.g. --exec \"remote 9000\" --exec log")
      ->default_str("");
  runCommand->add_option("--color", run.colour, colourHelp)->check(OneOf(colourModes));
  runCommand
      ->add_option("--watch", run.watch,
                   "Pack this entry module into the app folder and boot it, then boot the app again, in a fresh engine "
                   "run, each time a new build of the file is written; a bad build is reported and the loop goes on")
      ->excludes("--frames")
      ->excludes("--record")
      ->excludes("--screenshot");

  launcher::RemoteOptions remote;
  auto* remoteCommand = app.add_subcommand("remote",
                                           "Connect to a console's remote port: show its messages, send typed lines "
                                           "(an empty line asks for 20 older messages)");
  remoteCommand->add_option("address", remote.address, "HOST:PORT, e.g. 127.0.0.1:8888 through a USB port forward")
      ->required();
  auto* colourOption = remoteCommand->add_option("--color", remote.colour, colourHelp)->check(OneOf(colourModes));
  remoteCommand->add_flag("--no-color", remote.noColor, "Plain text even on a terminal (as --color never)")
      ->excludes(colourOption);
  remoteCommand->add_option("--more", remote.more, "Ask for this many older messages after connecting")
      ->check(WholeFrom(1, std::numeric_limits<std::int32_t>::max()));
  remoteCommand->add_flag("--retry", remote.retry,
                          "Connect again, once a second, while the console cannot be reached or after it closed");
  remoteCommand
      ->add_option("-c", remote.commands,
                   "Send this line (repeatable, in order), print what comes back until the stream is quiet, and end")
      ->allow_extra_args(false)
      ->default_str("");
  remoteCommand
      ->add_option("--quiet", remote.quietMs,
                   "Milliseconds with nothing new after which the stream counts as quiet (with -c or piped input)")
      ->check(WholeFrom(1, 600000));
  remoteCommand->add_option("--save", remote.save, "Also write what is shown to this file as plain text");
  remoteCommand->footer(
      "On a terminal the line is edited in place: history (kept in $XDG_STATE_HOME/launcher/remote_history) "
      "and Tab to complete a command word; Ctrl-D ends. The end of piped input ends it once the stream is quiet.");

  launcher::LogOptions log;
  auto* logCommand = app.add_subcommand("log",
                                        "Print a console's log file, in colour on a terminal; --follow keeps reading, "
                                        "into newer files as they start");
  logCommand->add_option("source", log.source,
                         "A log file, a log folder or an app folder (default: the sample app's, the newest file of its "
                         "Persistent/Log)");
  logCommand->add_flag("--follow,-f", log.follow, "Keep printing what is written, moving on to each newer file");
  logCommand->add_flag("--plain", log.plain, "No colour, even on a terminal");
  const char* typesHelp =
      "Show only these message types, e.g. error,warning (normal, warning, error, system, input, output, engine)";
  const char* grepHelp = "Show only messages whose text holds a match of this regular expression (ECMAScript)";
  const char* noStackHelp = "Fold each grey stack block to one line";
  for (auto [command, types, grep, noStack] : {std::tuple{remoteCommand, &remote.types, &remote.grep, &remote.noStack},
                                               std::tuple{logCommand, &log.types, &log.grep, &log.noStack}}) {
    command->add_option("--type", *types, typesHelp)->default_str("");
    command->add_option("--grep", *grep, grepHelp);
    command->add_flag("--no-stack", *noStack, noStackHelp);
  }

  launcher::CrashesOptions crashes;
  auto* crashesCommand =
      app.add_subcommand("crashes", "Print the crash reports an app keeps, oldest first, their frames named");
  crashesCommand->add_option("app", crashes.app, "An app folder (default: the sample app's)");
  crashesCommand->add_flag("--list", crashes.list, "One line a report: its file and what crashed where");

  launcher::PackOptions pack;
  auto* packCommand = app.add_subcommand("pack", "Pack an entry module into the app's built-in resources");
  packCommand->add_option("--module", pack.module, "The entry module (a shared object)")
      ->required()
      ->check(CLI::ExistingFile);
  packCommand->add_option("--out", pack.out, "The app's resource folder")->required();
  packCommand->add_option("--bundle-name", pack.bundleName,
                          "Also write the sealed \"bundleName\" resource carrying this bundle name");
  packCommand
      ->add_option("--sign", pack.signingKey,
                   "Sign the module's archive with this Ed25519 private key (PEM, from "
                   "`openssl genpkey -algorithm ed25519`)")
      ->check(CLI::ExistingFile);

  const char* passwordHelp =
      "A password on the command line is visible to other local users; prefer --password-file or the "
      "LAUNCHER_PASSWORD environment variable (used when neither option is given).";
  launcher::SealOptions seal;
  auto* sealCommand = app.add_subcommand("seal", "Seal a file into an envelope under a password");
  launcher::SealOptions open;
  auto* openCommand = app.add_subcommand(
      "open", "Open a sealed file; nothing is written unless it opens completely, and a new file is the owner's alone");
  for (auto [command, options] : {std::pair{sealCommand, &seal}, std::pair{openCommand, &open}}) {
    command->footer(passwordHelp);
    command->add_option("input", options->input, "The file to read")->required()->check(CLI::ExistingFile);
    command->add_option(
        "--out,-o", options->out,
        "The file to write (default: standard output); a link is followed, a device or FIFO written to");
    auto* password = command->add_option("--password", options->password.password, "The password (see below)");
    command->add_option("--password-file", options->password.passwordFile, "A file whose first line is the password")
        ->check(CLI::ExistingFile)
        ->excludes(password);
    command->add_option("--salt", options->saltHex,
                        "The key-derivation salt as hex digits (default: the built-in salt)");
  }

  launcher::Crc32Options crc;
  auto* crcCommand = app.add_subcommand("crc32", "Print the decimal CRC-32 of files, of a text, or of standard input");
  crcCommand->add_option("files", crc.files, "Files to checksum");
  crcCommand->add_option("--text", crc.text, "A text to checksum (its UTF-8 bytes)");

  launcher::TransitionOptions transition;
  auto* transitionCommand =
      app.add_subcommand("transition", "Run one covering and one uncovering transition headless, printing each tick");
  std::vector<std::string> orders = TransitionTemplates::OrderNames();
  for (const auto& name : TransitionTemplates::OrderNames()) orders.push_back("TransitionOrder" + name);
  transitionCommand->add_option("--order", transition.order, "The order, e.g. Spiral or TransitionOrderSpiral")
      ->check(CLI::Validator(
          [orders](std::string& text) -> std::string {
            if (std::find(orders.begin(), orders.end(), text) != orders.end()) return {};
            return "unknown order '" + text + "'; one of " + Joined(TransitionTemplates::OrderNames(), ", ");
          },
          ""));
  transitionCommand->footer("Orders: " + Joined(TransitionTemplates::OrderNames(), ", ") +
                            " (each also with its full name, TransitionOrder...).");
  transitionCommand->add_option("--width", transition.width, "Blocks across the view")->check(WholeFrom(1, 60));
  transitionCommand->add_option("--frames", transition.frames, "Fixed ticks to print per transition")
      ->check(WholeFrom(1, 1000000));

  // A first word that names no subcommand is most likely a mistyped one.
  if (argc > 1 && argv[1][0] != '-') {
    const auto names = SubcommandNames(app);
    if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
      const auto nearest = Nearest(argv[1], names);
      return UsageError("launcher",
                        std::string("unknown subcommand '") + argv[1] + "'; " +
                            (nearest ? "did you mean '" + *nearest + "'?" : "one of " + Joined(names, ", ")));
    }
  }
  for (CLI::App* command : {runCommand, remoteCommand, logCommand, crashesCommand, packCommand, sealCommand,
                            openCommand, crcCommand, transitionCommand})
    command->allow_extras();
  std::string name = "launcher";
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {  // help or version
      app.exit(error);
      return StandardOutputWritten(name) ? 0 : 1;
    }
    for (const CLI::App* command : app.get_subcommands()) name = "launcher " + command->get_name();
    return UsageError(name, error.what());
  }
  for (const CLI::App* command : app.get_subcommands()) {
    name = "launcher " + command->get_name();
    const auto extras = command->remaining();
    if (extras.empty()) continue;
    std::string message = "unexpected '" + extras.front() + "'";
    if (extras.front().starts_with("-")) {
      const auto word = extras.front().substr(0, extras.front().find('='));
      if (const auto nearest = Nearest(word, OptionNames(*command)))
        message = "unknown option '" + word + "'; did you mean '" + *nearest + "'?";
      else
        message = "unknown option '" + word + "'";
    }
    return UsageError(name, message);
  }

  int status = 0;
  try {
    if (*runCommand) status = launcher::RunCommand(run);
    if (*remoteCommand) status = launcher::RemoteCommand(remote);
    if (*logCommand) status = launcher::LogCommand(log);
    if (*crashesCommand) status = launcher::CrashesCommand(crashes);
    if (*packCommand) status = launcher::PackCommand(pack);
    if (*crcCommand) status = launcher::Crc32Command(crc);
    if (*transitionCommand) status = launcher::TransitionCommand(transition);
    if (*sealCommand) status = launcher::SealCommand(seal);
    if (*openCommand) status = launcher::OpenCommand(open);
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << "\n";
    status = 1;
  }
  if (!StandardOutputWritten(name) && status == 0) status = 1;
  return status;
}
