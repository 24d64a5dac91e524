// The launcher's subcommands. Each returns the process's exit status; failures print one line
// with the reason to standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

struct RunOptions {
  std::optional<std::filesystem::path> app;  // an app folder laid out already
  std::int64_t frames = -1;                   // -1: until interrupted or quit
  double fps = 60;
};
int RunCommand(const RunOptions& options);

struct PackOptions {
  std::filesystem::path module;  // the entry module's shared object
  std::filesystem::path out;     // the resource folder to write into
};
int PackCommand(const PackOptions& options);

struct Crc32Options {
  std::vector<std::filesystem::path> files;
  std::optional<std::string> text;
};
int Crc32Command(const Crc32Options& options);

/// Lays out an app folder for the bundled sample: Resources/ with the packed entry module, and
/// empty Data/, Persistent/ and StreamingAssets/. Returns the folder.
std::filesystem::path LayOutSampleApp(const std::filesystem::path& folder);

/// Reads a whole file; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& file);
/// Writes a file through a temporary file in the same folder, so no half-written file is left.
void WriteFileAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

}  // namespace launcher
