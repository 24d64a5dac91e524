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
  /// Forgets every glyph once there are too many, and says whether it did. Only between frames: a
  /// recorded frame points into the bitmaps until it is drawn.
  bool Trim();

 private:
  struct Library;
  std::unique_ptr<Library> library_;
};

/// Each text's glyphs as they were last placed, so that a text whose string, style and rectangle
/// have not changed is drawn again without being parsed, measured and broken into lines.
class PlacedTexts {
 public:
  /// One glyph's coverage, where it goes and in which colour.
  struct Glyph {
    int x;
    int y;
    const GlyphBitmap* bitmap;
    std::uint32_t colour;
  };
  /// Everything the placing depends on besides the font files: the text's revision and style, the
  /// rectangle in pixels and the canvas scale. Compared bit for bit.
  struct Key {
    std::uint64_t revision;
    const void* font;
    int fontSize;
    int alignment;
    bool richText;
    float lineSpacing;
    float color[4];
    float box[4];
    float scale[2];
    bool operator==(const Key& other) const noexcept;
  };

  /// The glyphs placed for the text with that instance id under that key, or nullptr.
  const std::vector<Glyph>* Find(std::int64_t text, const Key& key);
  /// An empty list to place the text's glyphs into, replacing what was kept for it.
  std::vector<Glyph>& Store(std::int64_t text, const Key& key);
  /// Forgets the texts not looked up since the last sweep (destroyed, hidden or off the canvas).
  void Sweep();
  /// Forgets every text (their glyph bitmaps are gone).
  void Clear() noexcept { entries_.clear(); }

 private:
  struct Entry {
    Key key;
    std::vector<Glyph> glyphs;
    bool used;
  };
  std::unordered_map<std::int64_t, Entry> entries_;
};

/// What drawing canvases keeps from frame to frame.
struct CanvasCaches {
  GlyphCache glyphs;
  PlacedTexts texts;
  /// Before recording a frame: trims the glyphs, and lets go of what the last frame did not draw.
  void BeginFrame();
};

/// Records every active root canvas for a picture of the target's size, lowest sort order first.
void RecordCanvases(int width, int height, CanvasCaches& caches, DrawList& list);

}  // namespace engine::render
