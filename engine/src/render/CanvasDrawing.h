// The canvas part of a frame, and the glyph bitmaps it draws text with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/DrawList.h"

namespace engine::render {

/// One rasterized glyph: an 8-bit coverage bitmap and where it sits against the pen position.
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int left = 0;  // pixels from the pen to the bitmap's left edge
  int top = 0;   // pixels from the baseline up to the bitmap's top edge
  std::vector<std::uint8_t> coverage;
};

/// Glyph bitmaps by face, character, pixel size and style, rasterized once with FreeType.
class GlyphCache {
 public:
  GlyphCache();
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  /// The glyph from the first of `files` that has the character, or nullptr when none has it.
  const GlyphBitmap* Get(const std::vector<std::filesystem::path>& files, char32_t code, int pixelSize, bool bold,
                         bool italic);
  /// The first file's ascender in em (0.8 without a usable file).
  float Ascender(const std::vector<std::filesystem::path>& files);
  /// Forgets every glyph once there are too many. Only between frames: a recorded frame points
  /// into the bitmaps until it is drawn.
  void Trim();

 private:
  struct Library;
  std::unique_ptr<Library> library_;
};

/// Records every active root canvas for a picture of the target's size, lowest sort order first.
void RecordCanvases(int width, int height, GlyphCache& glyphs, DrawList& list);

}  // namespace engine::render
