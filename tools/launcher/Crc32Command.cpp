/*
 * Prints CRC-32 checksums: the text's first, then one for each file in the order given, or
 * standard input's when neither was asked for. Files and standard input share one loop that calls
 * a reader until it returns zero, so a reader must return zero at the end of its data alone and
 * throw when it fails.
 */
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Main/AMComm/Crc32.h"
#include "Streams.h"
#include "Subcommand.h"
#include "engine/Errors.h"

namespace launcher {
namespace {

using Crc32 = Main::AMComm::Crc32;

struct Crc32Options {
  std::vector<std::filesystem::path> files;
  std::optional<std::string> text;
};

void Checksum(const Crc32Options& options) {
  if (options.text) {
    // The shell refuses an empty text; so does the tool, with the shell's own words.
    try {
      std::cout << Crc32::ToText(Crc32::GetStringCRC32(*options.text)) << "\n";
    } catch (const engine::ArgumentNullError& error) {
      throw Failure(error.ParamName());
    }
  }
  // Files and standard input alike are fed through in steps, so any size takes the same memory.
  std::vector<std::uint8_t> buffer(1 << 20);
  auto checksum = [&buffer](auto&& read) {
    Crc32 crc;
    // A step is at most the buffer's 1,048,576 bytes, so its count fits the 32-bit length that
    // Update takes.
    while (const std::size_t n = read(std::span<std::uint8_t>(buffer)))
      crc.Update(std::span<const std::uint8_t>(buffer), 0, static_cast<std::int32_t>(n));
    return crc.Value();
  };
  for (const auto& file : options.files) {
    std::uint32_t crc = 0;
    try {
      // Opening and reading are both inside the try, so a file that fails part-way prints a
      // failure and no checksum line.
      InputFile input(file);
      crc = checksum([&input](std::span<std::uint8_t> into) { return input.Read(into); });
    } catch (const engine::Error& error) {
      TellFailure(error.what());  // the other files are still checksummed
      continue;
    }
    std::cout << Crc32::ToText(crc) << "  " << file.string() << "\n";
  }
  // Standard input is left alone when a text or a file was given; otherwise the command would wait
  // on a terminal.
  if (!options.text && options.files.empty()) {
    const std::uint32_t crc = checksum([](std::span<std::uint8_t> into) -> std::size_t {
      for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, into.data(), into.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // A read that a signal interrupted before any byte came is tried again; another error
        // leaves Checksum as an exception.
        if (errno != EINTR) throw engine::Error(std::string("cannot read standard input: ") + std::strerror(errno));
      }
    });
    std::cout << Crc32::ToText(crc) << "\n";
  }
}

Runner DeclareCrc32(CLI::App& command) {
  auto options = std::make_shared<Crc32Options>();
  command.add_option("files", options->files, "Files to checksum");
  command.add_option("--text", options->text, "A text to checksum (its UTF-8 bytes)");
  return [options] { Checksum(*options); };
}

}  // namespace

extern const Subcommand kCrc32{"crc32", "Print the decimal CRC-32 of files, of a text, or of standard input",
                               DeclareCrc32};

}  // namespace launcher
