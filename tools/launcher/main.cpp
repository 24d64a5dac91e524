// launcher: the host. Runs the sample app, packs an entry module, computes CRC-32s.
#include <CLI/CLI.hpp>

#include <iostream>

#include "Commands.h"
#include "engine/Errors.h"

int main(int argc, char** argv) {
  CLI::App app{"Host of the launcher shell: runs the app, packs its entry module, and more."};
  app.require_subcommand(1);

  launcher::RunOptions run;
  auto* runCommand = app.add_subcommand("run", "Boot the app and run its frame loop, printing the engine's log");
  runCommand->add_option("--app", run.app,
                         "App folder to run (default: the bundled sample, laid out in $XDG_STATE_HOME/launcher/sample, "
                         "or ~/.local/state/launcher/sample)")
      ->check(CLI::ExistingDirectory);
  runCommand->footer(
      "An app folder holds Resources/ (the built-in resources, among them the packed entry module), Data/, "
      "StreamingAssets/ and Persistent/, which keeps the preferences (Persistent/preferences.db) and the "
      "console's log files (Persistent/Log/).");
  runCommand->add_option("--frames", run.frames, "Frames to run (default: until interrupted)")->check(CLI::NonNegativeNumber);
  runCommand->add_option("--fps", run.fps, "Frames per second of the loop")->check(CLI::PositiveNumber);
  runCommand->add_option("--record", run.record,
                         "Write every frame as a PNG into this folder; the clock then advances 1/fps per frame");
  runCommand->add_option("--screenshot", run.screenshot, "Write the last frame as this PNG (with --frames)");
  runCommand->add_flag("--window", run.window,
                       "Show the frames in a window: keys, the mouse as a finger, F3 held for three fingers");
  runCommand->add_flag("--remote", run.remote, "Open the remote console on its default port, as --exec remote does (before the other --exec lines)");
  runCommand->add_option("--width", run.width, "Screen width in pixels")->check(CLI::Range(16, 7680));
  runCommand->add_option("--height", run.height, "Screen height in pixels")->check(CLI::Range(16, 4320));
  runCommand->add_option("--exec", run.exec,
                         "A console command line to run once the console exists, as if typed (repeatable, in order), "
                         "e.g. --exec \"remote 9000\" --exec log");
  runCommand
      ->add_option("--watch", run.watch,
                   "Pack this entry module into the app folder and boot it, then boot the app again, in a fresh engine "
                   "run, each time a new build of the file is written; a bad build is reported and the loop goes on")
      ->excludes("--frames")
      ->excludes("--record")
      ->excludes("--screenshot");

  launcher::RemoteOptions remote;
  auto* remoteCommand = app.add_subcommand("remote", "Connect to a console's remote port: show its messages, send typed lines "
                                                     "(an empty line asks for 20 older messages)");
  remoteCommand->add_option("address", remote.address, "HOST:PORT, e.g. 127.0.0.1:8888 through a USB port forward")->required();
  remoteCommand->add_flag("--no-color", remote.noColor, "Plain text even on a terminal");
  remoteCommand->add_option("--more", remote.more, "Ask for this many older messages after connecting")
      ->check(CLI::PositiveNumber);
  remoteCommand->add_flag("--retry", remote.retry, "Connect again, once a second, while the console cannot be reached or after it closed");

  launcher::PackOptions pack;
  auto* packCommand = app.add_subcommand("pack", "Pack an entry module into the app's built-in resources");
  packCommand->add_option("--module", pack.module, "The entry module (a shared object)")->required()->check(CLI::ExistingFile);
  packCommand->add_option("--out", pack.out, "The app's resource folder")->required();
  packCommand->add_option("--bundle-name", pack.bundleName,
                          "Also write the sealed \"bundleName\" resource carrying this bundle name");

  const char* passwordHelp =
      "A password on the command line is visible to other local users; prefer --password-file or the "
      "LAUNCHER_PASSWORD environment variable (used when neither option is given).";
  launcher::SealOptions seal;
  auto* sealCommand = app.add_subcommand("seal", "Seal a file into an envelope under a password");
  launcher::SealOptions open;
  auto* openCommand = app.add_subcommand("open", "Open a sealed file; nothing is written unless it opens completely");
  for (auto [command, options] : {std::pair{sealCommand, &seal}, std::pair{openCommand, &open}}) {
    command->footer(passwordHelp);
    command->add_option("input", options->input, "The file to read")->required()->check(CLI::ExistingFile);
    command->add_option("--out,-o", options->out, "The file to write (default: standard output)");
    auto* password = command->add_option("--password", options->password.password, "The password (see below)");
    command->add_option("--password-file", options->password.passwordFile, "A file whose first line is the password")
        ->check(CLI::ExistingFile)
        ->excludes(password);
    command->add_option("--salt", options->saltHex, "The key-derivation salt as hex digits (default: the built-in salt)");
  }

  launcher::Crc32Options crc;
  auto* crcCommand = app.add_subcommand("crc32", "Print the decimal CRC-32 of files, of a text, or of standard input");
  crcCommand->add_option("files", crc.files, "Files to checksum");
  crcCommand->add_option("--text", crc.text, "A text to checksum (its UTF-8 bytes)");

  launcher::TransitionOptions transition;
  auto* transitionCommand =
      app.add_subcommand("transition", "Run one covering and one uncovering transition headless, printing each tick");
  transitionCommand->add_option("--order", transition.order, "The order, e.g. Spiral or TransitionOrderSpiral");
  transitionCommand->add_option("--width", transition.width, "Blocks across the view")->check(CLI::Range(1, 60));
  transitionCommand->add_option("--frames", transition.frames, "Fixed ticks to print per transition")
      ->check(CLI::PositiveNumber);

  CLI11_PARSE(app, argc, argv);
  try {
    if (*runCommand) return launcher::RunCommand(run);
    if (*remoteCommand) return launcher::RemoteCommand(remote);
    if (*packCommand) return launcher::PackCommand(pack);
    if (*crcCommand) return launcher::Crc32Command(crc);
    if (*transitionCommand) return launcher::TransitionCommand(transition);
    if (*sealCommand) return launcher::SealCommand(seal);
    if (*openCommand) return launcher::OpenCommand(open);
  } catch (const std::exception& error) {
    std::cerr << "launcher: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
