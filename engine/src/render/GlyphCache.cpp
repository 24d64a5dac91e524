/*
 * Turns characters into coverage bitmaps with FreeType and keeps them by face, character, size and
 * style. Font files are opened on first use and stay open until the cache is destroyed. Returned
 * bitmaps keep their address while more are added, because an unordered_map does not move its
 * elements; Trim ends their life.
 */
#include "CanvasDrawing.h"
#include "FreeTypeLibrary.h"

namespace engine::render {

namespace {
// The face pointer can stand for the font file because faces are not closed while the cache lives.
struct GlyphKey {
  const void* face;
  char32_t code;
  int size;
  int style;
  friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const noexcept {
    // Size starts at bit 40 and needs 11 bits for up to 1024, so it stays clear of the style at
    // bit 56.
    return std::hash<const void*>()(k.face) ^ (static_cast<std::size_t>(k.code) * 0x9E3779B97F4A7C15ull) ^
           (static_cast<std::size_t>(k.size) << 40) ^ static_cast<std::size_t>(k.style) << 56;
  }
};
// Enough for a screenful of several scripts and sizes; past it the cache starts over.
constexpr std::size_t kMaximumGlyphs = 16384;
}  // namespace

struct GlyphCache::Library {
  const FreeTypeEntryPoints* ft = FreeType();
  FT_Library library = nullptr;
  std::map<std::filesystem::path, FT_Face> faces;  // a null face: the file did not open
  std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash> glyphs;

  // A failed open is remembered as a null face, so the file is not tried again for each character.
  FT_Face Face(const std::filesystem::path& file) {
    auto [slot, added] = faces.try_emplace(file, nullptr);
    if (added && library != nullptr && ft->FT_New_Face(library, file.c_str(), 0, &slot->second) != 0)
      slot->second = nullptr;
    return slot->second;
  }
};

GlyphCache::GlyphCache() : library_(std::make_unique<Library>()) {
  const FreeTypeEntryPoints* ft = library_->ft;
  // Without FreeType the library stays null; Face then yields null, Get finds no glyph and
  // Ascender falls back to its default.
  if (ft == nullptr || ft->FT_Init_FreeType(&library_->library) != 0) library_->library = nullptr;
}

GlyphCache::~GlyphCache() {
  // Faces go before the library, since closing the library destroys the faces it still owns.
  for (auto& [file, face] : library_->faces)
    if (face != nullptr) library_->ft->FT_Done_Face(face);
  if (library_->library != nullptr) library_->ft->FT_Done_FreeType(library_->library);
}

float GlyphCache::Ascender(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return 0.8f;
  FT_Face face = library_->Face(files.front());
  if (face == nullptr || face->units_per_EM == 0) return 0.8f;
  return static_cast<float>(face->ascender) / static_cast<float>(face->units_per_EM);
}

const GlyphBitmap* GlyphCache::Get(const std::vector<std::filesystem::path>& files, char32_t code, int pixelSize,
                                   bool bold, bool italic) {
  if (pixelSize <= 0 || pixelSize > 1024) return nullptr;
  FT_Face face = nullptr;
  FT_UInt index = 0;
  for (const auto& file : files) {
    FT_Face candidate = library_->Face(file);
    if (candidate == nullptr) continue;
    // Index 0 is FreeType's missing glyph, so the search moves on to the next file.
    if (const FT_UInt found = library_->ft->FT_Get_Char_Index(candidate, code); found != 0) {
      face = candidate;
      index = found;
      break;
    }
  }
  if (face == nullptr) return nullptr;
  // Bold is 1 and italic 2, so both together make 3.
  const GlyphKey key{face, code, pixelSize, (bold ? 1 : 0) | (italic ? 2 : 0)};
  if (auto found = library_->glyphs.find(key); found != library_->glyphs.end()) return &found->second;
  // Entered before rasterizing: if a step below fails, the empty glyph stays and the attempt is
  // not repeated. Drawing skips empty coverage.
  GlyphBitmap& glyph = library_->glyphs[key];
  const FreeTypeEntryPoints& ft = *library_->ft;
  if (ft.FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return &glyph;
  if (ft.FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) != 0) return &glyph;
  // Both styles change the loaded glyph, so they must come before rendering.
  if (bold) ft.FT_GlyphSlot_Embolden(face->glyph);
  if (italic) ft.FT_GlyphSlot_Oblique(face->glyph);
  if (ft.FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return &glyph;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return &glyph;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.height = static_cast<int>(bitmap.rows);
  glyph.left = face->glyph->bitmap_left;
  glyph.top = face->glyph->bitmap_top;
  glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height));
  for (int row = 0; row < glyph.height; ++row) {
    // FreeType's rows may be padded, so they are copied one by one into packed rows. The slot's
    // buffer is reused by the next glyph loaded.
    const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    std::copy(source, source + glyph.width, glyph.coverage.begin() + static_cast<std::ptrdiff_t>(row) * glyph.width);
  }
  return &glyph;
}

bool GlyphCache::Trim() {
  if (library_->glyphs.size() < kMaximumGlyphs) return false;
  library_->glyphs.clear();
  return true;
}

}  // namespace engine::render
