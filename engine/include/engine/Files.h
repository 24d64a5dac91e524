// Whole-file reads and crash-safe whole-file writes, for everything that keeps a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "engine/Nullable.h"

namespace engine {

/// The whole file, read until its end (short reads included); none when it cannot be read.
std::optional<Bytes> ReadWholeFile(const std::filesystem::path& file);

/// Writes `bytes` as the whole content of `file`: into a new file in the same folder, flushed to
/// disk, then renamed over the old one, so a failure or crash at any point leaves either the old
/// file or the new one, never a mix. Raises `engine::Error` with the reason.
void WriteFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

}  // namespace engine
