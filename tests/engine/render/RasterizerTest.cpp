/*
 * Checks the software rasterizer by drawing small shapes into framebuffers and reading pixels
 * back. The first group compares against values worked out by hand: which pixel centres a polygon
 * covers, how colours blend, how textures, clips and masks apply, and how pictures pass through
 * PNG files. The second group draws the same scene under each combination of SIMD level and fast
 * paths and demands identical pixels. That comparison shows agreement rather than correctness, so
 * it leans on the first group and on checks that something was drawn at all.
 */
#include "engine/render/Rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/Files.h"
#include "engine/render/DrawList.h"
#include "engine/render/Png.h"

using engine::Color;
using engine::Color32;
using engine::Vector2;
using engine::render::Framebuffer;
using engine::render::PixelRect;
using engine::render::Projective;
using engine::render::Rasterizer;
using engine::render::RasterOptions;
using engine::render::SimdLevel;
using engine::render::TextureView;

namespace {

/// Every way the rasterizer can be asked to draw; each must give the same pixels.
std::vector<RasterOptions> AllOptions() {
  // Two fast-path settings times four SIMD levels give eight entries. The scalar, general
  // combination is one of them, so tests using it as their reference also compare it with a second
  // drawing of itself.
  std::vector<RasterOptions> all;
  for (const bool fast : {false, true})
    for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Best})
      all.push_back({level, fast});
  return all;
}

std::string Describe(const RasterOptions& options) {
  return std::string(options.fastPaths ? "fast" : "general") + " simd " +
         std::to_string(static_cast<int>(options.simd));
}

/// A background where every channel takes many values, alpha included, so rounding faults show.
Framebuffer Noise(int width, int height) {
  Framebuffer picture(width, height);
  // The fixed seed makes each call with the same size return the same picture. The comparison
  // tests depend on this, because they call Noise afresh for every drawing and once more to count
  // what changed.
  std::uint32_t state = 12345;
  for (int i = 0; i < width * height; ++i) {
    state = state * 1103515245u + 12345u;
    // Setting the lowest bit keeps alpha between 1 and 255, so no background pixel is fully
    // transparent.
    const std::uint32_t a = (state >> 24) | 1;
    // Scaling by alpha keeps each channel at or below it, as premultiplied pixels require: a raw
    // 200 with alpha 129 becomes 200 * 129 / 255 = 101.
    const auto channel = [&](int shift) { return ((state >> shift) & 255) * a / 255; };  // premultiplied
    picture.Pixels()[i] =
        Framebuffer::Pack(static_cast<std::uint8_t>(channel(0)), static_cast<std::uint8_t>(channel(8)),
                          static_cast<std::uint8_t>(channel(16)), static_cast<std::uint8_t>(a));
  }
  return picture;
}

int DifferentPixels(const Framebuffer& a, const Framebuffer& b) {
  int count = 0;
  // Packed pixels are compared whole, so a difference of one in a single channel counts. The loop
  // takes its bounds from a, so both pictures must have the same size.
  for (int i = 0; i < a.Width() * a.Height(); ++i) count += a.Pixels()[i] != b.Pixels()[i] ? 1 : 0;
  return count;
}

int CountPixels(const Framebuffer& picture, Color32 colour) {
  int count = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) count += picture.GetPixel(x, y) == colour ? 1 : 0;
  return count;
}

}  // namespace

TEST(RasterizerTest, CoversPixelsWhoseCentresAreInsideHalfOpen) {
  struct Case {
    const char* name;
    std::vector<Vector2> polygon;
    int covered;
  };
  // A pixel counts when its centre, at x + 0.5 and y + 0.5, is inside. For the right triangle that
  // means x + y < 3, giving 3 + 2 + 1 = 6 pixels; the centres with x + y = 3 lie on the
  // hypotenuse, a right-hand edge, and stay out. The thin strip from 2.6 to 3.4 falls between the
  // centres 2.5 and 3.5. In the last case 1e30f * 1e30f overflows to infinity, and the polygon
  // must draw nothing.
  const std::vector<Case> cases{
      {"whole pixels", {{2, 2}, {6, 2}, {6, 5}, {2, 5}}, 12},
      {"edges through centres: left and top in, right and bottom out",
       {{2.5f, 2.5f}, {6.5f, 2.5f}, {6.5f, 5.5f}, {2.5f, 5.5f}},
       12},
      {"thinner than a pixel between centres", {{2.6f, 0}, {3.4f, 0}, {3.4f, 8}, {2.6f, 8}}, 0},
      {"right triangle, hypotenuse through centres", {{0, 0}, {4, 0}, {0, 4}}, 6},
      {"clipped by the framebuffer", {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}, 100},
      {"degenerate", {{1, 1}, {5, 5}, {3, 3}}, 0},
      {"not finite", {{0, 0}, {1e30f * 1e30f, 0}, {0, 4}}, 0},
  };
  for (const auto& c : cases) {
    Framebuffer picture(10, 10);
    Rasterizer(picture).FillPolygon(c.polygon, Framebuffer::Pack(Color::White()));
    EXPECT_EQ(CountPixels(picture, {255, 255, 255, 255}), c.covered) << c.name;
    // A draw list records the call and draws the same pixels.
    Framebuffer listed(10, 10);
    engine::render::DrawList list;
    list.FillPolygon(c.polygon, Framebuffer::Pack(Color::White()));
    list.Draw(listed, {0, 0, 10, 10});
    EXPECT_EQ(CountPixels(listed, {255, 255, 255, 255}), c.covered) << c.name << ", from a draw list";
  }
}

TEST(RasterizerTest, PolygonsSharingAnEdgeCoverItOnce) {
  // Half-transparent fans around one centre: a pixel drawn twice would be darker, one missed transparent.
  Framebuffer picture(64, 64);
  Rasterizer raster(picture);
  const Vector2 centre{31.3f, 30.7f};
  const std::vector<Vector2> ring{{3.2f, 2.1f},   {40.7f, 1.3f},  {61.9f, 20.2f},
                                  {60.4f, 62.6f}, {20.5f, 61.1f}, {1.7f, 33.3f}};
  // Half-transparent white is stored as 128 in each channel. Blending it twice would give about
  // 128 + 128 * 127 / 255 = 192, so an overlap cannot pass for single coverage.
  const auto half = Framebuffer::Pack(Color(1, 1, 1, 0.5f));
  for (std::size_t i = 0; i < ring.size(); ++i) {
    // The remainder closes the fan: the last triangle joins ring[5] back to ring[0].
    const std::vector<Vector2> triangle{centre, ring[i], ring[(i + 1) % ring.size()]};
    raster.FillPolygon(triangle, half);
  }
  Framebuffer whole(64, 64);
  // The ring drawn in one call is the reference, as it has no inner edges where a pixel could be
  // doubled or lost.
  Rasterizer(whole).FillPolygon(ring, half);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(picture.GetPixel(x, y), whole.GetPixel(x, y)) << x << "," << y;
}

TEST(RasterizerTest, BlendsPremultipliedSourceOver) {
  Framebuffer picture(1, 1);
  picture.Clear(Color(0, 0, 1, 1));
  const std::vector<Vector2> all{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Rasterizer(picture).FillPolygon(all, Framebuffer::Pack(Color(1, 0, 0, 0.25f)));
  // Alpha 0.25 is 63.75, rounded to 64. Red is therefore 64 and the blue underneath keeps 255 *
  // (255 - 64) / 255 = 191, while alpha adds up to 64 + 191 = 255.
  EXPECT_EQ(picture.GetPixel(0, 0), Color32(64, 0, 191, 255));
  // Over a transparent picture the straight colour survives.
  Framebuffer clear(1, 1);
  Rasterizer(clear).FillPolygon(all, Framebuffer::Pack(Color(1, 0.5f, 0, 0.5f)));
  const Color32 straight = clear.GetStraightPixel(0, 0);
  EXPECT_EQ(straight.a, 128);
  // Dividing the 8-bit premultiplied values by alpha again can miss by one: green is held as about
  // 64, and 64 * 255 / 128 is 127.5. Hence the tolerance.
  EXPECT_NEAR(straight.r, 255, 1);
  EXPECT_NEAR(straight.g, 128, 1);
}

TEST(RasterizerTest, TexturesAreSampledBottomRowFirstAndTinted) {
  // A 2 × 2 texture: bottom row red, green; top row blue, half-transparent white.
  const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  const TextureView texture{texels, 2, 2, engine::TextureFormat::RGBA32};
  Framebuffer picture(4, 4);
  picture.Clear(Color::Black());
  const Vector2 corners[4] = {{0, 4}, {4, 4}, {4, 0}, {0, 0}};  // uv (0,0) at the bottom left of the screen
  // SquareToQuad maps texture coordinates to picture positions, taking the corners in the order
  // (0,0), (1,0), (1,1), (0,1). The fill needs the opposite direction, from a pixel to its texture
  // coordinate, so the inverse is passed.
  Rasterizer(picture).FillPolygonTextured(corners, texture, Projective::SquareToQuad(corners).Inverse(),
                                          Color::White());
  // Picture rows count downwards and texture rows upwards, so row 3 of the picture shows the first
  // texture row, red and green.
  EXPECT_EQ(picture.GetPixel(0, 3), Color32(255, 0, 0, 255));
  EXPECT_EQ(picture.GetPixel(3, 3), Color32(0, 255, 0, 255));
  EXPECT_EQ(picture.GetPixel(0, 0), Color32(0, 0, 255, 255));
  EXPECT_EQ(picture.GetPixel(3, 0), Color32(128, 128, 128, 255));

  Framebuffer tinted(4, 4);
  tinted.Clear(Color::Black());
  Rasterizer(tinted).FillPolygonTextured(corners, texture, Projective::SquareToQuad(corners).Inverse(),
                                         Color(1, 1, 0, 0.5f));
  // The tint multiplies the texel before blending: green at half alpha over opaque black gives
  // 128. In the next check the tint's zero blue removes the blue texel's only colour, leaving
  // black.
  EXPECT_EQ(tinted.GetPixel(3, 3), Color32(0, 128, 0, 255));
  EXPECT_EQ(tinted.GetPixel(0, 0), Color32(0, 0, 0, 255));
}

TEST(RasterizerTest, EveryTextureFormatDecodesItsChannels) {
  struct Case {
    engine::TextureFormat format;
    std::vector<std::uint8_t> texel;
    Color32 drawn;  // premultiplied, over a transparent picture
  };
  using engine::TextureFormat;
  // The packed 16-bit formats are given low byte first and each field is widened to 0..255. In the
  // RGB565 case green is 32 * 255 / 63 = 129.5, expected as 129, and blue is 255 / 31 = 8.2,
  // expected as 8. Each four-bit field is multiplied by 17, so 8 becomes 136 and 2 becomes 34.
  const Case cases[] = {
      {TextureFormat::Alpha8, {102}, {102, 102, 102, 102}},  // white, with that alpha
      {TextureFormat::RGB24, {10, 20, 30}, {10, 20, 30, 255}},
      {TextureFormat::RGBA32, {10, 20, 30, 255}, {10, 20, 30, 255}},
      {TextureFormat::ARGB32, {255, 10, 20, 30}, {10, 20, 30, 255}},
      {TextureFormat::BGRA32, {30, 20, 10, 255}, {10, 20, 30, 255}},
      {TextureFormat::RGB565, {0x01, 0xFC}, {255, 129, 8, 255}},     // 0xFC01: red 31, green 32 of 63, blue 1
      {TextureFormat::RGBA4444, {0x2F, 0xF8}, {255, 136, 34, 255}},  // 0xF82F: 15, 8, 2, alpha 15
  };
  const Vector2 corners[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (const auto& c : cases) {
    Framebuffer picture(1, 1);
    const TextureView texture{c.texel.data(), 1, 1, c.format};
    Rasterizer(picture).FillPolygonTextured(corners, texture, Projective::SquareToQuad(corners).Inverse(),
                                            Color::White());
    EXPECT_EQ(picture.GetPixel(0, 0), c.drawn) << static_cast<int>(c.format);
  }
}

TEST(RasterizerTest, ProjectiveMapsSendTheSquareToTheQuad) {
  // The quad is deliberately no parallelogram: its opposite corners add up to (70, 110) and (90,
  // 85). An affine map could not reach all four corners, so the perspective part of the map is
  // exercised too.
  const Vector2 quad[4] = {{10, 90}, {70, 80}, {60, 20}, {20, 5}};
  const Projective map = Projective::SquareToQuad(quad);
  const Vector2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    const Vector2 mapped = map.Apply(square[i]);
    EXPECT_NEAR(mapped.x, quad[i].x, 1e-3) << i;
    EXPECT_NEAR(mapped.y, quad[i].y, 1e-3) << i;
    const Vector2 back = map.Inverse().Apply(quad[i]);
    EXPECT_NEAR(back.x, square[i].x, 1e-5) << i;
    EXPECT_NEAR(back.y, square[i].y, 1e-5) << i;
  }
  EXPECT_EQ(Projective().Apply({3, 4}), (Vector2{3, 4})) << "a map made with nothing is the identity";
}

TEST(RasterizerTest, ClipAndMasksStayInside) {
  Framebuffer picture(8, 8);
  Rasterizer raster(picture);
  // The rectangle holds left, top, right and bottom, with the last two exclusive: columns 2 to 4
  // and rows 2 to 5 make the 3 * 4 = 12 pixels counted below.
  raster.SetClip({2, 2, 5, 6});
  const std::vector<Vector2> all{{0, 0}, {8, 0}, {8, 8}, {0, 8}};
  raster.FillPolygon(all, Framebuffer::Pack(Color::White()));
  EXPECT_EQ(CountPixels(picture, {255, 255, 255, 255}), 12);
  EXPECT_EQ(picture.GetPixel(1, 2), Color32(0, 0, 0, 0));

  Framebuffer glyph(8, 8);
  Rasterizer masked(glyph);
  masked.SetClip({0, 0, 3, 8});
  const std::uint8_t coverage[] = {255, 128, 0, 255, 255, 255};  // 3 × 2, placed at (1, 1)
  masked.BlendMask(1, 1, coverage, 3, 2, 3, Framebuffer::Pack(Color::White()));
  EXPECT_EQ(glyph.GetPixel(1, 1), Color32(255, 255, 255, 255));
  EXPECT_EQ(glyph.GetPixel(2, 1), Color32(128, 128, 128, 128));
  EXPECT_EQ(glyph.GetPixel(3, 1), Color32(0, 0, 0, 0));  // covered, but clipped
  // The mask's second row is 255 throughout, so only the clip, which ends before column 3, keeps
  // this pixel clear.
  EXPECT_EQ(glyph.GetPixel(3, 2), Color32(0, 0, 0, 0));
}

TEST(PngTest, RoundTripsStraightAlpha) {
  testing_support::TempDir dir;
  Framebuffer picture(3, 2);
  picture.Clear(Color(0.2f, 0.4f, 0.6f, 1));
  const std::vector<Vector2> pixel{{1, 1}, {2, 1}, {2, 2}, {1, 2}};
  // Half-transparent red lands on an opaque background, so every pixel of this picture stays
  // opaque and must come back exactly. The half-clear picture covers the conversion between
  // premultiplied pixels and the straight alpha a PNG stores.
  Rasterizer(picture).FillPolygon(pixel, Framebuffer::Pack(Color(1, 0, 0, 0.5f)));
  Framebuffer halfClear(1, 1);
  halfClear.Clear(Color(0, 1, 0, 0.5f));
  engine::render::WritePng(dir.Path() / "a.png", picture);
  engine::render::WritePng(dir.Path() / "b.png", halfClear);
  const auto a = engine::render::ReadPng(dir.Path() / "a.png");
  const auto b = engine::render::ReadPng(dir.Path() / "b.png");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->Width(), 3);
  ASSERT_EQ(a->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(a->GetPixel(x, y), picture.GetPixel(x, y)) << x << "," << y;
  EXPECT_EQ(b->GetStraightPixel(0, 0), Color32(0, 255, 0, 128));
  // Reading reports a missing or damaged file through an empty result, whereas writing into a
  // folder that does not exist throws.
  EXPECT_FALSE(engine::render::ReadPng(dir.Path() / "missing.png"));
  engine::WriteFileAtomically(dir.Path() / "bad.png", engine::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
  EXPECT_FALSE(engine::render::ReadPng(dir.Path() / "bad.png"));
  EXPECT_THROW(engine::render::WritePng(dir.Path() / "no" / "such" / "folder.png", picture), engine::Error);
}

TEST(RasterizerTest, FastPathsAndEveryInstructionSetDrawTheSamePixels) {
  using engine::TextureFormat;
  // A 37 × 23 texture of varied texels (many texel edges inside each polygon), one of one colour,
  // and a one-colour one in another format.
  std::vector<std::uint8_t> varied(37 * 23 * 4);
  for (std::size_t i = 0; i < varied.size(); ++i) varied[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::vector<std::uint8_t> plain(4 * 4 * 4, 200);
  const std::uint8_t alphaOnly[] = {90, 90, 90, 90};
  const std::uint8_t rgb565[] = {0x12, 0x9c, 0x34, 0x56, 0x78, 0xff, 0x00, 0x80};
  const TextureView variedView{varied.data(), 37, 23, TextureFormat::RGBA32};
  const TextureView plainView{plain.data(), 4, 4, TextureFormat::RGBA32};
  const TextureView alphaView{alphaOnly, 2, 2, TextureFormat::Alpha8};
  const TextureView rgb565View{rgb565, 2, 2, TextureFormat::RGB565};

  const std::vector<Vector2> rect{{3.2f, 2.7f}, {40.6f, 2.7f}, {40.6f, 30.1f}, {3.2f, 30.1f}};
  const std::vector<Vector2> turned{{20, 1.5f}, {44.3f, 17}, {25, 41.2f}, {1.1f, 22}};
  const std::vector<Vector2> outside{{-30, -8}, {30, 5}, {70, 60}, {10, 70}};
  const std::vector<Vector2> tapered{{5, 3}, {42, 8}, {36, 38}, {9, 30}};  // a projective map
  std::vector<Vector2> round;  // more vertices than the rasterizer keeps inline
  // Thirteen steps of 0.4833 radians make one full turn, so the points go once round an ellipse
  // with radii 20 and 18.
  for (int i = 0; i < 13; ++i)
    round.push_back(
        {24 + 20 * std::cos(0.4833f * static_cast<float>(i)), 24 + 18 * std::sin(0.4833f * static_cast<float>(i))});
  const std::vector<Vector2> dart{{4, 4}, {44, 24}, {4, 44}, {18, 24}};  // not convex: no two unbroken chains

  struct Case {
    const char* name;
    std::vector<Vector2> polygon;
    // Points at the views declared above, which must outlive the cases.
    const TextureView* texture;  // none: one colour
    Color colour;                // the fill, or the tint
  };
  const std::vector<Case> cases{
      {"half-transparent rectangle", rect, nullptr, Color(0.9f, 0.3f, 0.1f, 0.55f)},
      {"opaque turned quad", turned, nullptr, Color(0.2f, 0.6f, 1.0f, 1.0f)},
      {"nearly clear, partly outside", outside, nullptr, Color(1, 1, 1, 0.01f)},
      {"many vertices", round, nullptr, Color(0.5f, 0.9f, 0.4f, 0.7f)},
      {"not convex", dart, nullptr, Color(0.8f, 0.1f, 0.9f, 0.6f)},
      {"affine texture", turned, &variedView, Color::White()},
      {"affine texture, tinted", rect, &variedView, Color(1, 0.5f, 0.25f, 0.8f)},
      {"projective texture", tapered, &variedView, Color(0.9f, 0.9f, 1, 0.9f)},
      {"one-colour texture", turned, &plainView, Color::White()},
      {"one-colour texture, tinted", outside, &plainView, Color(0.3f, 1, 0.6f, 0.5f)},
      {"one-colour alpha texture", round, &alphaView, Color(1, 0.2f, 0.2f, 1)},
      {"RGB565 texture", tapered, &rgb565View, Color::White()},
  };
  for (const Case& c : cases) {
    const auto draw = [&](const RasterOptions& options) {
      Framebuffer picture = Noise(48, 48);
      Rasterizer raster(picture, options);
      raster.SetClip({1, 2, 46, 47});
      if (c.texture == nullptr) {
        raster.FillPolygon(c.polygon, Framebuffer::Pack(c.colour));
      } else {
        // The first four vertices fix the texture mapping, so a textured polygon needs at least
        // four. For the 13-sided shape they span only a part of the outline and the coordinates
        // run outside 0..1 elsewhere; its texture has a single colour, so the result does not
        // depend on them.
        const Vector2 corners[4] = {c.polygon[0], c.polygon[1], c.polygon[2], c.polygon[3]};
        raster.FillPolygonTextured(c.polygon, *c.texture, Projective::SquareToQuad(corners).Inverse(), c.colour);
      }
      return picture;
    };
    // Scalar code without fast paths is the plainest route through the rasterizer, so the others
    // are measured against it.
    const Framebuffer reference = draw({SimdLevel::Scalar, false});
    // Without this check a case that drew nothing would pass, since untouched backgrounds are
    // equal too.
    EXPECT_GT(DifferentPixels(reference, Noise(48, 48)), 200) << c.name << ": the case draws something";
    for (const RasterOptions& options : AllOptions())
      EXPECT_EQ(DifferentPixels(draw(options), reference), 0) << c.name << ", " << Describe(options);
  }
}

TEST(RasterizerTest, SpansOfEveryWidthAndMasksBlendAlikeAtEveryLevel) {
  // Rows 1 to 40 pixels wide at every start modulo 8: the wide loops, their tails and the scalar rest.
  const auto draw = [](const RasterOptions& options) {
    Framebuffer picture = Noise(64, 48);
    Rasterizer raster(picture, options);
    for (int width = 1; width <= 40; ++width) {
      // Each width gets its own one-pixel-high row, at y equal to the width, so no two spans
      // overlap. Starts run from 3 to 10 and the furthest right end is 49 (width 39 from column
      // 10), inside the 64 columns.
      const auto x = static_cast<float>(width % 8 + 3), y = static_cast<float>(width);
      const std::vector<Vector2> row{
          {x, y}, {x + static_cast<float>(width), y}, {x + static_cast<float>(width), y + 1}, {x, y + 1}};
      // Alpha grows with the width but stops at 40/41, about 249 of 255, so no row is opaque and
      // each one has to blend with the noise.
      raster.FillPolygon(row, Framebuffer::Pack(Color(0.4f, 0.7f, 0.2f, static_cast<float>(width) / 41.0f)));
    }
    std::vector<std::uint8_t> coverage(37 * 5);
    for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i * 29);
    // Puts full and zero coverage side by side among partial values, so the two extremes meet
    // within one run of mask pixels.
    coverage[3] = 255, coverage[4] = 0;
    // The mask fills rows 42 to 46, below the last span in row 40, so a mismatch in one cannot be
    // hidden by the other.
    raster.BlendMask(5, 42, coverage.data(), 37, 5, 37, Framebuffer::Pack(Color(1, 0.8f, 0.3f, 0.9f)));
    return picture;
  };
  const Framebuffer reference = draw({SimdLevel::Scalar, true});
  for (const RasterOptions& options : AllOptions())
    EXPECT_EQ(DifferentPixels(draw(options), reference), 0) << Describe(options);
}

TEST(RasterizerTest, EveryPathCoversCentresHalfOpenAndSharedEdgesOnce) {
  // A one-colour texture goes through the fast path or, with fast paths off, the per-texel loop.
  const std::uint8_t white[] = {255, 255, 255, 255};
  const TextureView texture{white, 1, 1, engine::TextureFormat::RGBA32};
  const auto fill = [&](Rasterizer& raster, std::span<const Vector2> polygon, Color colour, bool textured) {
    if (!textured) return raster.FillPolygon(polygon, Framebuffer::Pack(colour));
    // The identity map uses picture positions as texture coordinates, far outside 0..1 for most
    // pixels. With a single texel every lookup still finds white, so only coverage and blending
    // are tested.
    raster.FillPolygonTextured(polygon, texture, Projective{}, colour);
  };
  const std::vector<Vector2> centres{{2.5f, 2.5f}, {6.5f, 2.5f}, {6.5f, 5.5f}, {2.5f, 5.5f}};
  const Vector2 centre{31.3f, 30.7f};
  const std::vector<Vector2> ring{{3.2f, 2.1f},   {40.7f, 1.3f},  {61.9f, 20.2f},
                                  {60.4f, 62.6f}, {20.5f, 61.1f}, {1.7f, 33.3f}};
  for (const bool textured : {false, true})
    for (const RasterOptions& options : AllOptions()) {
      const std::string what = Describe(options) + (textured ? ", textured" : ", one colour");
      Framebuffer picture(10, 10);
      Rasterizer raster(picture, options);
      fill(raster, centres, Color::White(), textured);
      // Left and top edges through centres are in, right and bottom out: columns 2-5, rows 2-4.
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
          EXPECT_EQ(picture.GetPixel(x, y).a, x >= 2 && x < 6 && y >= 2 && y < 5 ? 255 : 0)
              << what << " " << x << "," << y;

      // Half-transparent triangles around a centre: a pixel drawn twice would be darker, one missed clear.
      Framebuffer fan(64, 64), whole(64, 64);
      Rasterizer fanRaster(fan, options), wholeRaster(whole, options);
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const std::vector<Vector2> triangle{centre, ring[i], ring[(i + 1) % ring.size()]};
        fill(fanRaster, triangle, Color(1, 1, 1, 0.5f), textured);
      }
      fill(wholeRaster, ring, Color(1, 1, 1, 0.5f), textured);
      EXPECT_EQ(DifferentPixels(fan, whole), 0) << what;
      // The ring's area is about 3099 pixels, so the bound demands almost complete coverage at
      // exactly one layer of half-transparent white. It also rules out two empty pictures
      // matching.
      EXPECT_GT(CountPixels(whole, {128, 128, 128, 128}), 3000) << what;
    }
}
