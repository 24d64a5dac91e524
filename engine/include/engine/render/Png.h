// PNG files of framebuffers, for recordings, screenshots and reference pictures.
#pragma once

#include <filesystem>
#include <optional>

#include "engine/Export.h"
#include "engine/render/Framebuffer.h"

namespace engine::render {

/// Writes the picture as an 8-bit RGBA PNG (straight alpha); raises a general error when the file cannot be written.
TESSERA_ENGINE_API void WritePng(const std::filesystem::path& file, const Framebuffer& picture);
/// Reads a PNG of any colour type into a framebuffer, or none when the file is missing or not a valid PNG;
/// raises a general error when libpng cannot be loaded.
TESSERA_ENGINE_API std::optional<Framebuffer> ReadPng(const std::filesystem::path& file);

}  // namespace engine::render
