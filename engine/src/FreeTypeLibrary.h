// FreeType's entry points, opened at first use (see LateLibrary.h): text is measured and drawn from
// the system's font files.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SYNTHESIS_H

#include "LateLibrary.h"
#include "engine/Log.h"

namespace engine {

// The SONAME below is FreeType 2's.
static_assert(FREETYPE_MAJOR == 2);

// The entry points as a table, laid out by hand.
// clang-format off
#define TESSERA_FREETYPE_ENTRY_POINTS(X)                                                                      \
  X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_Done_Face) X(FT_Get_Char_Index) X(FT_Get_Advance) \
  X(FT_Set_Pixel_Sizes) X(FT_Load_Glyph) X(FT_Render_Glyph) X(FT_GlyphSlot_Embolden) X(FT_GlyphSlot_Oblique)
// clang-format on

struct FreeTypeEntryPoints {
  TESSERA_FREETYPE_ENTRY_POINTS(TESSERA_LATE_FIELD)
};

/// FreeType, or null when it cannot be loaded: text then has the fallback metrics and no glyphs,
/// as when no font file opens, and the reason is logged once.
inline const FreeTypeEntryPoints* FreeType() {
  // Never destroyed: the built-in font lives until the process exits.
  static const auto* const library = [] {
    const auto* opened = new LateLibrary<FreeTypeEntryPoints>(
        "libfreetype.so.6",
        [](LateSymbols& found, FreeTypeEntryPoints& table) { TESSERA_FREETYPE_ENTRY_POINTS(TESSERA_LATE_RESOLVE) });
    if (opened->Get() == nullptr) Log::Warning("Text is drawn without glyphs: " + opened->Error());
    return opened;
  }();
  return library->Get();
}

#undef TESSERA_FREETYPE_ENTRY_POINTS

}  // namespace engine
