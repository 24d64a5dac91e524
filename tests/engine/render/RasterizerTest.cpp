#include "engine/render/Rasterizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "EngineFixture.h"
#include "engine/Files.h"
#include "engine/render/Png.h"

using engine::Color;
using engine::Color32;
using engine::Vector2;
using engine::render::Framebuffer;
using engine::render::PixelRect;
using engine::render::Projective;
using engine::render::Rasterizer;
using engine::render::TextureView;

namespace {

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
  const std::vector<Case> cases{
      {"whole pixels", {{2, 2}, {6, 2}, {6, 5}, {2, 5}}, 12},
      {"edges through centres: left and top in, right and bottom out", {{2.5f, 2.5f}, {6.5f, 2.5f}, {6.5f, 5.5f}, {2.5f, 5.5f}}, 12},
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
  }
}

TEST(RasterizerTest, PolygonsSharingAnEdgeCoverItOnce) {
  // Half-transparent fans around one centre: a pixel drawn twice would be darker, one missed transparent.
  Framebuffer picture(64, 64);
  Rasterizer raster(picture);
  const Vector2 centre{31.3f, 30.7f};
  const std::vector<Vector2> ring{{3.2f, 2.1f}, {40.7f, 1.3f}, {61.9f, 20.2f}, {60.4f, 62.6f}, {20.5f, 61.1f}, {1.7f, 33.3f}};
  const auto half = Framebuffer::Pack(Color(1, 1, 1, 0.5f));
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const std::vector<Vector2> triangle{centre, ring[i], ring[(i + 1) % ring.size()]};
    raster.FillPolygon(triangle, half);
  }
  Framebuffer whole(64, 64);
  Rasterizer(whole).FillPolygon(ring, half);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(picture.GetPixel(x, y), whole.GetPixel(x, y)) << x << "," << y;
}

TEST(RasterizerTest, BlendsPremultipliedSourceOver) {
  Framebuffer picture(1, 1);
  picture.Clear(Color(0, 0, 1, 1));
  const std::vector<Vector2> all{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Rasterizer(picture).FillPolygon(all, Framebuffer::Pack(Color(1, 0, 0, 0.25f)));
  EXPECT_EQ(picture.GetPixel(0, 0), Color32(64, 0, 191, 255));
  // Over a transparent picture the straight colour survives.
  Framebuffer clear(1, 1);
  Rasterizer(clear).FillPolygon(all, Framebuffer::Pack(Color(1, 0.5f, 0, 0.5f)));
  const Color32 straight = clear.GetStraightPixel(0, 0);
  EXPECT_EQ(straight.a, 128);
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
  Rasterizer(picture).FillPolygonTextured(corners, texture, Projective::SquareToQuad(corners).Inverse(), Color::White());
  EXPECT_EQ(picture.GetPixel(0, 3), Color32(255, 0, 0, 255));
  EXPECT_EQ(picture.GetPixel(3, 3), Color32(0, 255, 0, 255));
  EXPECT_EQ(picture.GetPixel(0, 0), Color32(0, 0, 255, 255));
  EXPECT_EQ(picture.GetPixel(3, 0), Color32(128, 128, 128, 255));

  Framebuffer tinted(4, 4);
  tinted.Clear(Color::Black());
  Rasterizer(tinted).FillPolygonTextured(corners, texture, Projective::SquareToQuad(corners).Inverse(),
                                         Color(1, 1, 0, 0.5f));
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
    Rasterizer(picture).FillPolygonTextured(corners, texture, Projective::SquareToQuad(corners).Inverse(), Color::White());
    EXPECT_EQ(picture.GetPixel(0, 0), c.drawn) << static_cast<int>(c.format);
  }
}

TEST(RasterizerTest, ProjectiveMapsSendTheSquareToTheQuad) {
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
}

TEST(RasterizerTest, ClipAndMasksStayInside) {
  Framebuffer picture(8, 8);
  Rasterizer raster(picture);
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
  EXPECT_EQ(glyph.GetPixel(3, 2), Color32(0, 0, 0, 0));
}

TEST(PngTest, RoundTripsStraightAlpha) {
  testing_support::TempDir dir;
  Framebuffer picture(3, 2);
  picture.Clear(Color(0.2f, 0.4f, 0.6f, 1));
  const std::vector<Vector2> pixel{{1, 1}, {2, 1}, {2, 2}, {1, 2}};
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
  EXPECT_FALSE(engine::render::ReadPng(dir.Path() / "missing.png"));
  engine::WriteFileAtomically(dir.Path() / "bad.png", engine::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
  EXPECT_FALSE(engine::render::ReadPng(dir.Path() / "bad.png"));
  EXPECT_THROW(engine::render::WritePng(dir.Path() / "no" / "such" / "folder.png", picture), engine::Error);
}
