/*
 * Writes a framebuffer as an RGBA PNG and reads one back, converting between premultiplied pixels
 * and the straight alpha that PNG stores. Writing goes through libpng's low-level calls, which
 * report errors by longjmp; reading uses its simplified interface, which returns a status.
 */
#include "engine/render/Png.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "PngLibrary.h"
#include "engine/Errors.h"
#include "engine/Files.h"

namespace engine::render {

namespace {
// The io pointer is the byte buffer handed to png_set_write_fn.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(Png().png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Memory needs no flushing, but with a null function libpng would use its default, which expects a
// FILE.
void FlushNothing(png_structp) {}
}  // namespace

// Encoded in memory, then written whole, so an interrupted write never leaves a damaged picture.
void WritePng(const std::filesystem::path& file, const Framebuffer& picture) {
  Bytes encoded;
  const PngEntryPoints& library = Png();
  png_structp png = library.png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? library.png_create_info_struct(png) : nullptr;
  // Catches both failures, as info is null too when png could not be made.
  if (info == nullptr) {
    library.png_destroy_write_struct(&png, nullptr);
    throw Error("cannot start the PNG encoder");
  }
  // The rows are made before libpng's longjmp error path can be taken, so no destructor is skipped.
  const int width = picture.Width();
  const int height = picture.Height();
  std::vector<png_byte> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::vector<png_bytep> rowPointers(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    png_bytep row = rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    rowPointers[static_cast<std::size_t>(y)] = row;
    for (int x = 0; x < width; ++x) {
      const Color32 p = picture.GetStraightPixel(x, y);
      png_bytep pixel = row + static_cast<std::size_t>(x) * 4;
      pixel[0] = p.r;
      pixel[1] = p.g;
      pixel[2] = p.b;
      pixel[3] = p.a;
    }
  }
  // What png_jmpbuf() expands to, through the opened library.
  if (setjmp(*library.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
    // Reached by a jump out of any later libpng call; frees the encoder before leaving by an
    // exception.
    library.png_destroy_write_struct(&png, &info);
    throw Error("cannot encode the picture " + file.string());
  }
  library.png_set_write_fn(png, &encoded, AppendToBytes, FlushNothing);
  library.png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                       PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                       PNG_FILTER_TYPE_DEFAULT);
  library.png_write_info(png, info);
  library.png_write_image(png, rowPointers.data());
  library.png_write_end(png, nullptr);
  // Released before the file is written, so a failure there leaks no encoder.
  library.png_destroy_write_struct(&png, &info);
  WriteFileAtomically(file, encoded);
}

// A file that cannot be opened and one that cannot be decoded both give nullopt.
std::optional<Framebuffer> ReadPng(const std::filesystem::path& file) {
  const PngEntryPoints& library = Png();
  png_image image{};
  // libpng requires the version in an otherwise zeroed structure before reading begins.
  image.version = PNG_IMAGE_VERSION;
  if (library.png_image_begin_read_from_file(&image, file.c_str()) == 0) return std::nullopt;
  // Set between the two reading steps: it makes libpng convert other pixel formats to RGBA, and
  // the buffer size below depends on it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which the loop below relies on.
  if (library.png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
    library.png_image_free(&image);
    return std::nullopt;
  }
  Framebuffer picture(static_cast<int>(image.width), static_cast<int>(image.height));
  std::uint32_t* out = picture.Pixels();
  for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * image.height; ++i) {
    const png_byte* p = bytes.data() + i * 4;
    out[i] = Framebuffer::Pack(Color32(p[0], p[1], p[2], p[3]));
  }
  return picture;
}

}  // namespace engine::render
