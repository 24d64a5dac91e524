// Image decoding and encoding for textures: PNG through libpng's simplified API, JPEG through
// libjpeg, both opened at first use. Images are stored top row first, textures bottom row first, so
// rows are flipped both ways.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>

#include "LateLibrary.h"
#include "PngLibrary.h"
#include "engine/Texture.h"

namespace engine {
namespace {

// The largest side a texture may have; larger images are refused rather than allocated.
constexpr std::uint32_t kMaxSide = 16384;

// The SONAME below is the one of the headers built against.
static_assert(JPEG_LIB_VERSION == 62);

// The entry points as a table, laid out by hand.
// clang-format off
#define TESSERA_JPEG_ENTRY_POINTS(X)                                                                             \
  X(jpeg_std_error) X(jpeg_CreateDecompress) X(jpeg_destroy_decompress) X(jpeg_mem_src) X(jpeg_read_header)      \
  X(jpeg_start_decompress) X(jpeg_read_scanlines) X(jpeg_finish_decompress) X(jpeg_CreateCompress)               \
  X(jpeg_destroy_compress) X(jpeg_mem_dest) X(jpeg_set_defaults) X(jpeg_set_quality) X(jpeg_start_compress)      \
  X(jpeg_write_scanlines) X(jpeg_finish_compress)
// clang-format on

struct JpegEntryPoints {
  TESSERA_JPEG_ENTRY_POINTS(TESSERA_LATE_FIELD)
};

/// libjpeg; raises a general error when it cannot be loaded.
const JpegEntryPoints& Jpeg() {
  // Never destroyed, as libpng's.
  static const auto* const library = new LateLibrary<JpegEntryPoints>(
      "libjpeg.so.62",
      [](LateSymbols& found, JpegEntryPoints& table) { TESSERA_JPEG_ENTRY_POINTS(TESSERA_LATE_RESOLVE) });
  return library->Require();
}

#undef TESSERA_JPEG_ENTRY_POINTS

// Both decoders assign their result only on success, so a failed decode leaves the caller's value
// untouched.
struct Decoded {
  int width = 0;
  int height = 0;
  Bytes pixels;  // RGBA, bottom row first
};

// Told by their signatures, so bytes that are neither image load no image library.
bool IsPng(std::span<const std::uint8_t> data) {
  constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length is tested first, so the comparison cannot read past the end of short data.
  return data.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), data.begin());
}
bool IsJpeg(std::span<const std::uint8_t> data) {
  // The start-of-image marker FF D8, followed by the FF that opens the next marker.
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodePng(std::span<const std::uint8_t> data, Decoded& out) {
  const PngEntryPoints& png = Png();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png.png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  // Checked from the header before pixels are allocated. At the limit, 16384 by 16384 by 4 bytes
  // is 1073741824, which still fits the 32-bit arithmetic of libpng's size macros.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    // Reading the header leaves libpng state attached to the image, which has to be released when
    // the final read is not made.
    png.png_image_free(&image);
    return false;
  }
  // Set before the two macros below, which work out their results from the format: a width of 100
  // gives a stride of 400.
  image.format = PNG_FORMAT_RGBA;
  const auto stride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
  Bytes pixels(PNG_IMAGE_SIZE(image));
  // A negative stride writes the rows bottom first.
  if (!png.png_image_finish_read(&image, nullptr, pixels.data(), -stride, nullptr)) {
    png.png_image_free(&image);
    return false;
  }
  out = {static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels)};
  return true;
}

// The manager must stay the first member: libjpeg only knows a pointer to it, and JpegFail casts
// that pointer back to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that its error_exit handler not return, so this jumps to the setjmp of the
// decode or encode function that is running.
[[noreturn]] void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Replaces the default handler, which prints messages to stderr.
void JpegSilence(j_common_ptr) {}

// Kept free of objects with destructors, because libjpeg reports errors with longjmp.
bool DecodeJpegInto(const JpegEntryPoints& jpeg, std::span<const std::uint8_t> data, jpeg_decompress_struct& info,
                    JpegError& error, std::uint8_t* (*allocate)(void* context, int width, int height), void* context) {
  // The error manager is installed before the decompressor is created, since creation can already
  // report an error.
  info.err = jpeg.jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.output_message = JpegSilence;
  // Gives 0 when first called and 1 when JpegFail jumps back, so this block is the shared exit for
  // errors raised by the libjpeg calls below.
  if (setjmp(error.jump)) {
    jpeg.jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg.jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
  jpeg.jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg.jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
      info.image_width > kMaxSide || info.image_height > kMaxSide) {
    jpeg.jpeg_destroy_decompress(&info);
    return false;
  }
  // Reading the header picks a default output colour space, so this must come after it and before
  // decompression starts. Four bytes per pixel is what the allocation and the row offsets count
  // on.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg.jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  std::uint8_t* pixels = allocate(context, width, height);
  while (info.output_scanline < info.output_height) {
    // Flips the rows: with a height of 3, scanline 0 goes to row 2 and scanline 2 to row 0.
    // jpeg_read_scanlines advances output_scanline, which ends the loop.
    JSAMPROW row = pixels + static_cast<std::size_t>(height - 1 - static_cast<int>(info.output_scanline)) * width * 4;
    jpeg.jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg.jpeg_finish_decompress(&info);
  jpeg.jpeg_destroy_decompress(&info);
  return true;
}

bool DecodeJpeg(std::span<const std::uint8_t> data, Decoded& out) {
  jpeg_decompress_struct info{};
  JpegError error{};
  Decoded decoded;
  // The pixel buffer belongs to this frame and is reached through the context pointer. An error
  // jumps only as far as DecodeJpegInto, so the buffer is still destroyed normally here.
  const bool ok = DecodeJpegInto(
      Jpeg(), data, info, error,
      [](void* context, int width, int height) {
        auto& target = *static_cast<Decoded*>(context);
        target.width = width;
        target.height = height;
        target.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        return target.pixels.data();
      },
      &decoded);
  if (ok) out = std::move(decoded);
  return ok;
}

// The texture's pixels as top-first rows of `channels` bytes (3 or 4) per pixel.
Bytes TopFirstRows(const Texture2D& texture, int channels) {
  const int width = texture.Width(), height = texture.Height();
  const Bytes& source = texture.GetRawTextureData();
  const int sourceChannels = BytesPerPixel(texture.Format());
  Bytes rows(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Source and target differ in both row order and pixel size. In a 2 by 2 RGB24 texture
      // expanded to 4 channels, the pixel at x 1, y 0 is read from byte 3 and written at byte 12.
      const std::uint8_t* from = &source[(static_cast<std::size_t>(y) * width + x) * sourceChannels];
      std::uint8_t* to = &rows[(static_cast<std::size_t>(height - 1 - y) * width + x) * channels];
      for (int c = 0; c < channels; ++c) {
        // Alpha8 becomes white with its byte as alpha, so 128 gives 255, 255, 255, 128. Other
        // formats copy the channels they have, and a missing alpha becomes 255, which is opaque.
        if (texture.Format() == TextureFormat::Alpha8)
          to[c] = c == 3 ? from[0] : 255;
        else
          to[c] = c < sourceChannels ? from[c] : 255;
      }
    }
  }
  return rows;
}

// TopFirstRows copies bytes in stored order without rearranging channels, so only formats that
// suit such a copy are let through.
void RequireEncodable(const Texture2D& texture) {
  const auto format = texture.Format();
  if (format != TextureFormat::RGBA32 && format != TextureFormat::RGB24 && format != TextureFormat::Alpha8)
    throw Error("Only RGBA32, RGB24 and Alpha8 textures can be encoded.");
  if (texture.Width() == 0 || texture.Height() == 0) throw Error("An empty texture cannot be encoded.");
}

bool EncodeJpegInto(const JpegEntryPoints& jpeg, jpeg_compress_struct& info, JpegError& error, const std::uint8_t* rows,
                    int width, int height, int quality, unsigned char** memory, unsigned long* size) {
  // Same error setup as for decoding: a libjpeg error lands in the setjmp block, which destroys
  // the compressor and returns false.
  info.err = jpeg.jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.output_message = JpegSilence;
  if (setjmp(error.jump)) {
    jpeg.jpeg_destroy_compress(&info);
    return false;
  }
  jpeg.jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
  // The caller passes a null buffer, so libjpeg allocates one with malloc and stores the final
  // address and length through these pointers when compression finishes.
  jpeg.jpeg_mem_dest(&info, memory, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality follows because
  // the defaults would overwrite it.
  jpeg.jpeg_set_defaults(&info);
  jpeg.jpeg_set_quality(&info, quality, TRUE);
  jpeg.jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The rows are already top first, so no flip is needed. The cast is there because libjpeg's
    // row type is not const, though compression only reads from it.
    auto row = const_cast<JSAMPROW>(rows + static_cast<std::size_t>(info.next_scanline) * width * 3);
    jpeg.jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg.jpeg_finish_compress(&info);
  jpeg.jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool Texture2D::LoadImage(BytesArg data) {
  if (!data) throw ArgumentNullError("data");
  Decoded decoded;
  // The signature picks the decoder, and data matching neither gives false, whereas null data
  // throws.
  const bool ok = (IsPng(*data) && DecodePng(*data, decoded)) || (IsJpeg(*data) && DecodeJpeg(*data, decoded));
  if (!ok) return false;
  // Reached only after a full decode, so a failure keeps the old image. The format becomes RGBA32
  // whatever it was before.
  width_ = decoded.width;
  height_ = decoded.height;
  format_ = TextureFormat::RGBA32;
  pixels_ = std::move(decoded.pixels);
  return true;
}

Bytes Texture2D::EncodeToPNG() const {
  RequireEncodable(*this);
  const Bytes rows = TopFirstRows(*this, 4);
  const PngEntryPoints& png = Png();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, this call only measures the encoded size; the second one writes. A row stride
  // of 0 tells libpng that the rows are tightly packed.
  if (!png.png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr)) throw Error(image.message);
  Bytes encoded(size);
  if (!png.png_image_write_to_memory(&image, encoded.data(), &size, 0, rows.data(), 0, nullptr))
    throw Error(image.message);
  // The write stores the number of bytes it produced in size, so the buffer is cut to match.
  encoded.resize(size);
  return encoded;
}

Bytes Texture2D::EncodeToJPG(int quality) const {
  RequireEncodable(*this);
  // JPEG carries no alpha, so only three channels are taken.
  const Bytes rows = TopFirstRows(*this, 3);
  jpeg_compress_struct info{};
  JpegError error{};
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  // Quality is brought into libjpeg's range: 0 becomes 1 and 250 becomes 100.
  const bool ok =
      EncodeJpegInto(Jpeg(), info, error, rows.data(), width_, height_, std::clamp(quality, 1, 100), &memory, &size);
  Bytes encoded;
  if (ok) encoded.assign(memory, memory + size);
  std::free(memory);
  if (!ok) throw Error("The texture could not be encoded as JPEG.");
  return encoded;
}

}  // namespace engine
