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
  runCommand->add_option("--app", run.app, "App folder to run (default: the bundled sample, laid out from the build)")
      ->check(CLI::ExistingDirectory);
  runCommand->add_option("--frames", run.frames, "Frames to run (default: until interrupted)")->check(CLI::NonNegativeNumber);
  runCommand->add_option("--fps", run.fps, "Frames per second of the loop")->check(CLI::PositiveNumber);

  launcher::PackOptions pack;
  auto* packCommand = app.add_subcommand("pack", "Pack an entry module into the app's built-in resources");
  packCommand->add_option("--module", pack.module, "The entry module (a shared object)")->required()->check(CLI::ExistingFile);
  packCommand->add_option("--out", pack.out, "The app's resource folder")->required();

  launcher::Crc32Options crc;
  auto* crcCommand = app.add_subcommand("crc32", "Print the decimal CRC-32 of files, of a text, or of standard input");
  crcCommand->add_option("files", crc.files, "Files to checksum");
  crcCommand->add_option("--text", crc.text, "A text to checksum (its UTF-8 bytes)");

  CLI11_PARSE(app, argc, argv);
  try {
    if (*runCommand) return launcher::RunCommand(run);
    if (*packCommand) return launcher::PackCommand(pack);
    if (*crcCommand) return launcher::Crc32Command(crc);
  } catch (const std::exception& error) {
    std::cerr << "launcher: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
