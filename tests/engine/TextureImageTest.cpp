/*
 * Checks that pixels survive encoding to PNG or JPEG and loading back through LoadImage. The
 * round-trip tests encode a small source and load the bytes into a target of another size, so a
 * size not taken from the encoded image shows at once. PNG must match byte for byte, while JPEG is
 * lossy and is compared within tolerances. Input that does not decode must be refused with the
 * texture's size unchanged.
 */
#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "engine/Texture.h"

using namespace engine;

namespace {

class TextureImageTest : public testing_support::EngineTest {
 protected:
  // A 3 × 2 texture whose bottom-left pixel is red and top-right pixel is blue.
  Ref<Texture2D> Pattern() {
    auto texture = Texture2D::Create("pattern", 3, 2);
    auto& p = texture->GetRawTextureData();
    std::fill(p.begin(), p.end(), std::uint8_t{255});
    p[0] = 255, p[1] = 0, p[2] = 0;                          // (0, 0), bottom row first
    // Byte offset is (y * width + x) * 4, so (2, 1) starts at 20. Clearing red and green there
    // leaves blue and alpha at 255 from the fill.
    p[(1 * 3 + 2) * 4 + 0] = 0, p[(1 * 3 + 2) * 4 + 1] = 0;  // (2, 1)
    return texture;
  }
};

TEST_F(TextureImageTest, PngRoundTripKeepsPixelsAndRowOrder) {
  const auto source = Pattern();
  auto target = Texture2D::Create("target", 1920, 1080);
  ASSERT_TRUE(target->LoadImage(source->EncodeToPNG()));
  EXPECT_EQ(target->Width(), 3);
  EXPECT_EQ(target->Height(), 2);
  EXPECT_EQ(target->Format(), TextureFormat::RGBA32);
  EXPECT_EQ(target->GetRawTextureData(), source->GetRawTextureData());
}

TEST_F(TextureImageTest, JpegDecodesToItsOwnSizeWithColoursNearTheSource) {
  auto source = Texture2D::Create("flat", 16, 8);
  for (std::size_t i = 0; i < source->GetRawTextureData().size(); i += 4) {
    auto* px = &source->GetRawTextureData()[i];
    px[0] = 200, px[1] = 100, px[2] = 50, px[3] = 255;
  }
  auto target = Texture2D::Create("target", 1920, 1080);
  ASSERT_TRUE(target->LoadImage(source->EncodeToJPG(95)));
  EXPECT_EQ(source->EncodeToJPG(), source->EncodeToJPG(75)) << "the quality a caller gets without naming one";
  ASSERT_EQ(target->Width(), 16);
  ASSERT_EQ(target->Height(), 8);
  const auto* px = &target->GetRawTextureData()[0];
  EXPECT_NEAR(px[0], 200, 4);
  EXPECT_NEAR(px[1], 100, 4);
  EXPECT_NEAR(px[2], 50, 4);
  EXPECT_EQ(px[3], 255);

  // Rows stay in their order: a bottom half dark, a top half light.
  auto halves = Texture2D::Create("halves", 16, 16);
  // The picture has 1024 bytes, so offsets from 512 on are rows 8 to 15, the light half; i % 4 ==
  // 3 keeps alpha at 255 in both halves.
  for (std::size_t i = 0; i < halves->GetRawTextureData().size(); ++i)
    halves->GetRawTextureData()[i] = (i % 4 == 3 || i >= halves->GetRawTextureData().size() / 2) ? 255 : 0;
  ASSERT_TRUE(target->LoadImage(halves->EncodeToJPG(95)));
  EXPECT_LT(target->GetRawTextureData()[(2 * 16 + 8) * 4], 16) << "bottom";
  // Offset 864 lies beyond the 512 bytes of the 16 × 8 image loaded before, so this read relies on
  // LoadImage having grown the target.
  EXPECT_GT(target->GetRawTextureData()[(13 * 16 + 8) * 4], 240) << "top";
}

TEST_F(TextureImageTest, BytesThatAreNoImageLeaveTheTextureAsItWas) {
  const Bytes png = Pattern()->EncodeToPNG();
  // Half the file still holds the whole PNG signature, so checking the signature alone would not
  // reject it.
  Bytes truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  Bytes jpegHeaderOnly{0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  // Signatures cut short, read no further than they go (the address sanitizer's build sees that).
  Bytes pngSignatureCut(png.begin(), png.begin() + 7);
  Bytes jpegSignatureCut{0xFF, 0xD8};
  for (const Bytes& bad :
       {Bytes{}, Bytes{'n', 'o', 'p', 'e'}, truncated, jpegHeaderOnly, pngSignatureCut, jpegSignatureCut}) {
    auto texture = Texture2D::Create("kept", 4, 4);
    EXPECT_FALSE(texture->LoadImage(bad));
    EXPECT_EQ(texture->Width(), 4);
    EXPECT_EQ(texture->GetRawTextureData().size(), 64u);
  }
  auto texture = Texture2D::Create("kept", 4, 4);
  EXPECT_THROW(texture->LoadImage(std::nullopt), ArgumentNullError);
}

}  // namespace
