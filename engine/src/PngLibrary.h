// libpng's entry points, opened at first use (see LateLibrary.h): textures decode and encode PNG,
// the renderer writes and reads its pictures as PNG.
#pragma once

#include <png.h>

#include "LateLibrary.h"

namespace engine {

// The entry points as a table, laid out by hand.
// clang-format off
#define TESSERA_PNG_ENTRY_POINTS(X)                                                                        \
  X(png_image_begin_read_from_memory) X(png_image_begin_read_from_file) X(png_image_finish_read)           \
  X(png_image_free) X(png_image_write_to_memory) X(png_create_write_struct) X(png_create_info_struct)      \
  X(png_destroy_write_struct) X(png_set_longjmp_fn) X(png_get_io_ptr) X(png_set_write_fn) X(png_set_IHDR) \
  X(png_write_info) X(png_write_image) X(png_write_end)
// clang-format on

// The SONAME below is the one of the headers built against.
static_assert(PNG_LIBPNG_VER_SONUM == 16);

struct PngEntryPoints {
  TESSERA_PNG_ENTRY_POINTS(TESSERA_LATE_FIELD)
};

/// libpng; raises a general error when it cannot be loaded.
inline const PngEntryPoints& Png() {
  // Never destroyed: pictures may be written while the process exits.
  static const auto* const library = new LateLibrary<PngEntryPoints>(
      "libpng16.so.16",
      [](LateSymbols& found, PngEntryPoints& table) { TESSERA_PNG_ENTRY_POINTS(TESSERA_LATE_RESOLVE) });
  return library->Require();
}

#undef TESSERA_PNG_ENTRY_POINTS

}  // namespace engine
