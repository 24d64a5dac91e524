// Threaded: the renderer's band workers, drawing one frame on several threads
#include "engine/render/Renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "GoldenImage.h"
#include "engine/App.h"
#include "engine/SceneObject.h"
#include "engine/SortingLayer.h"
#include "engine/SpriteRenderer.h"
#include "engine/Texture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

using engine::Color;
using engine::Color32;
using engine::Vector3;
using engine::render::Framebuffer;

namespace {

// The members are public because GridScene and CanvasPage, which do not derive from the fixture,
// add their sprites through it. One renderer serves all the Draw calls of a test, so whatever it
// keeps from one frame to the next is put to the test as well.
class RendererTest : public testing_support::EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    // Draw's default picture of 160 × 90 is an eighth of this size either way, so a canvas scaled
    // by 8 has one unit to a pixel there. Tests that place rectangles by whole pixels rest on that
    // ratio.
    engine::Screen::SetSize(1280, 720);
    // At scale 1 this sprite is one world unit wide, so the scale given to AddSprite reads
    // directly as a width in world units.
    unit = engine::Sprite::Create("unit", {0, 0, 100, 100});
  }

  engine::Camera& AddCamera(bool orthographic, Vector3 position) {
    auto& object = engine::SceneObject::Create("Camera");
    object.GetTransform().SetPosition(position);
    auto& camera = object.AddComponent<engine::Camera>();
    camera.orthographic = orthographic;
    camera.isMainCamera = true;
    camera.backgroundColor = Color(0.1f, 0.1f, 0.2f, 0.0f);
    return camera;
  }

  // The sorting layer and order stay as the component sets them, so a test that needs others sets
  // them on the returned reference. The scale applies to x and y alike; a sprite that is not
  // square has its scale set again afterwards, as GridScene does with its bar.
  engine::SpriteRenderer& AddSprite(const char* name, Vector3 position, float scale, Color color, float degrees = 0) {
    auto& object = engine::SceneObject::Create(name);
    object.GetTransform().SetPosition(position);
    object.GetTransform().SetLocalScale({scale, scale, 1});
    object.GetTransform().SetEulerAngles({0, 0, degrees});
    auto& renderer = object.AddComponent<engine::SpriteRenderer>();
    renderer.sprite = unit;
    renderer.color = color;
    return renderer;
  }

  // Renders the scene as it stands now. Tests draw, change one thing and draw again, so two
  // pictures differ just by what was changed between the calls.
  Framebuffer Draw(int width = 160, int height = 90) {
    Framebuffer picture(width, height);
    renderer.Render(picture);
    return picture;
  }

  engine::Ref<engine::Sprite> unit;
  engine::render::Renderer renderer;
};

/// A 3 × 3 grid as a transition leaves it half way: full blocks, shrunk and turned blocks, gone
/// blocks, a half-transparent row; and a bar in a higher sorting layer with a lower order.
class GridScene {
 public:
  explicit GridScene(RendererTest& test) {
    // The layers have to be named before the bar is put into "Top" below. A later name in the list
    // is drawn over an earlier one, whatever the orders within them.
    engine::SortingLayer::SetLayers({"Default", "Top"});
    // The backdrop lies under the blocks by its order, -1 against their 10, and reaches 15 units
    // to each side of the centre, well past the grid.
    test.AddSprite("back", {0, 0, 5}, 30, Color(0.3f, 0.3f, 0.3f)).sortingOrder = -1;
    const Color colours[3] = {Color(0.9f, 0.2f, 0.2f), Color(0.2f, 0.8f, 0.3f), Color(0.2f, 0.4f, 0.95f)};
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) {
        // Cells are 3 units apart, so a block of scale 3 just fills its cell. The middle column's
        // 1.6, turned by 45 degrees, measures about 2.26 from corner to corner and leaves gaps
        // that show the backdrop.
        const float scale = column == 0 ? 3.0f : column == 1 ? 1.6f : 0.4f;
        Color colour = colours[row];
        if (row == 1) colour.a = 0.5f;
        // Row 0 is the top row, since y falls as the row grows: row 0, column 0 lands at (-3, 3)
        // and row 2, column 2 at (3, -3).
        auto& block = test.AddSprite("block", {(column - 1) * 3.0f, (1 - row) * 3.0f, 0}, scale, colour,
                                     column == 1 ? 45.0f : 0.0f);
        block.sortingOrder = 10;
        // Blocks are stored row by row, so the index is row * 3 + column: blocks[3] is the
        // full-sized, half-transparent block at the left of the middle row.
        blocks.push_back(&block);
      }
    bar = &test.AddSprite("bar", {0, -1.5f, 0}, 1, Color(1, 0.9f, 0.1f));
    // Replaces the uniform scale from AddSprite. Centred at y = -1.5, the edge between the middle
    // and bottom rows, a bar 0.8 high covers a strip of both.
    bar->GetTransform().SetLocalScale({12, 0.8f, 1});
    bar->SetSortingLayerName("Top");
    // Lower than the blocks' 10, so the layer alone can put the bar on top. A renderer that looked
    // at the order first would hide it.
    bar->sortingOrder = -5;
  }
  std::vector<engine::SpriteRenderer*> blocks;
  engine::SpriteRenderer* bar;
};

TEST_F(RendererTest, GridHalfCoveredMatchesItsReference) {
  AddCamera(true, {0, 0, -10});
  GridScene scene(*this);
  const Framebuffer picture = Draw();
  testing_support::ExpectMatchesGolden(picture, __FILE__, "grid_half_covered");

  // The reference tells faults apart: each of these changes many more pixels than the allowance.
  const int allowance = testing_support::GoldenPixelAllowance(picture);
  // With order -5 in the same layer the bar falls below the backdrop's -1 too, so the whole bar
  // disappears and not just the parts that blocks cover.
  scene.bar->SetSortingLayerName("Default");  // under the blocks now
  EXPECT_GT(testing_support::CountDifferentPixels(Draw(), picture), allowance) << "sorting layer";
  // Each change is undone before the next one, so that every count measures a single difference
  // from the reference picture.
  scene.bar->SetSortingLayerName("Top");
  scene.blocks[3]->color = Color(0.2f, 0.8f, 0.3f, 1.0f);
  EXPECT_GT(testing_support::CountDifferentPixels(Draw(), picture), allowance) << "alpha";
  scene.blocks[3]->color = Color(0.2f, 0.8f, 0.3f, 0.5f);
  // Only the blue part moves, from 0.2 to 0.6, on the opaque top left block. It needs no undoing,
  // as this is the last comparison.
  scene.blocks[0]->color = Color(0.9f, 0.2f, 0.6f);
  EXPECT_GT(testing_support::CountDifferentPixels(Draw(), picture), allowance) << "colour";
}

TEST_F(RendererTest, SortsByLayerThenOrderThenDepth) {
  AddCamera(true, {0, 0, -10});
  engine::SortingLayer::SetLayers({"Default", "Top"});
  struct Case {
    const char* name;
    const char* layerA;
    int orderA;
    float depthA;
    const char* layerB;
    int orderB;
    float depthB;
    bool aOnTop;
  };
  // Each case sets the keys against one another: in the first, sprite a has the lower order and is
  // farther away, and still wins by its layer. The last two swap the depths at equal layer and
  // order, so that creation order, the same in both, cannot account for the results.
  const Case cases[] = {
      {"later layer wins over order", "Top", -100, 5, "Default", 100, 0, true},
      {"higher order wins over depth", "Default", 2, 5, "Default", 1, -5, true},
      {"nearer wins at equal order", "Default", 0, 1, "Default", 0, 2, true},
      {"farther loses at equal order", "Default", 0, 3, "Default", 0, 2, false},
  };
  for (const auto& c : cases) {
    auto& a = AddSprite("a", {0, 0, c.depthA}, 4, Color::Red());
    auto& b = AddSprite("b", {0, 0, c.depthB}, 4, Color::Green());
    a.SetSortingLayerName(c.layerA);
    a.sortingOrder = c.orderA;
    b.SetSortingLayerName(c.layerB);
    b.sortingOrder = c.orderB;
    // The middle of the 160 × 90 picture, which both sprites cover whatever their depth, because
    // the camera is orthographic.
    const Color32 centre = Draw().GetPixel(80, 45);
    EXPECT_EQ(centre, c.aOnTop ? Color32(255, 0, 0, 255) : Color32(0, 255, 0, 255)) << c.name;
    // Both sprites must be gone before the next case, or they would be drawn and sorted together
    // with its own pair.
    engine::DestroyImmediate(a.Owner());
    engine::DestroyImmediate(b.Owner());
  }
}

// An order left unset is 0: a sprite or canvas ordered 1 is drawn over it, whichever came first.
TEST_F(RendererTest, AnOrderLeftUnsetIsZero) {
  AddCamera(true, {0, 0, -10});
  for (const bool orderedFirst : {true, false}) {
    SCOPED_TRACE(orderedFirst ? "the ordered one made first" : "the ordered one made last");
    std::vector<engine::SceneObject*> made;
    const auto sprite = [&](bool ordered) {
      // The ordered sprite is placed farther from the camera, at depth 1 against 0. Were the two
      // orders taken as equal, the nearer green one would win, so red at the centre shows that the
      // order decided.
      auto& renderer = AddSprite("s", {0, 0, ordered ? 1.0f : 0.0f}, 4, ordered ? Color::Red() : Color::Green());
      if (ordered) renderer.sortingOrder = 1;
      made.push_back(&renderer.Owner());
    };
    const auto canvas = [&](bool ordered) {
      auto& root = engine::SceneObject::Create("c");
      auto& added = root.AddComponent<engine::ui::Canvas>();
      if (ordered) added.sortingOrder = 1;
      auto& image = engine::ui::CreateUIObject("image", root);
      // The image takes the left quarter of the canvas, 40 of the picture's 160 pixels. That keeps
      // the canvases clear of the sprites' sample at x = 80 while covering the one at x = 20.
      image.GetComponent<engine::ui::RectTransform>()->Set({0, 0}, {0.25f, 1}, {0, 0}, {0, 0});
      image.AddComponent<engine::ui::Image>().color = ordered ? Color::Blue() : Color::Yellow();
      made.push_back(&root);
    };
    // The two passes swap which of each pair is created first, so a result that hung on creation
    // order would fail in one of them.
    sprite(orderedFirst);
    sprite(!orderedFirst);
    canvas(orderedFirst);
    canvas(!orderedFirst);
    const Framebuffer picture = Draw();
    EXPECT_EQ(picture.GetPixel(80, 45), Color32(255, 0, 0, 255)) << "sprites";
    EXPECT_EQ(picture.GetPixel(20, 45), Color32(0, 0, 255, 255)) << "canvases";
    // The second pass starts from an empty scene but for the camera; leftovers of the first would
    // cover the same sample points.
    for (engine::SceneObject* object : made) engine::DestroyImmediate(*object);
  }
}

TEST_F(RendererTest, AMaskShowsItsOwnGraphicUnlessToldNot) {
  AddCamera(true, {0, 0, -10});
  auto& root = engine::SceneObject::Create("canvas");
  root.AddComponent<engine::ui::Canvas>();
  auto& panel = engine::ui::CreateUIObject("panel", root);
  panel.GetComponent<engine::ui::RectTransform>()->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
  panel.AddComponent<engine::ui::Image>().color = Color::Green();
  auto& mask = panel.AddComponent<engine::ui::Mask>();
  // The flag has not been touched yet, so this checks that a new mask shows its graphic.
  EXPECT_EQ(Draw().GetPixel(80, 45), Color32(0, 255, 0, 255));
  mask.showMaskGraphic = false;
  // The same renderer draws again after the change, so the flag has to take effect on a canvas
  // that was already drawn once.
  EXPECT_NE(Draw().GetPixel(80, 45), Color32(0, 255, 0, 255));
}

TEST_F(RendererTest, ASpritesWorldSizeIsItsPixelsOverItsPixelsPerUnit) {
  const struct {
    float pixelsPerUnit;
    engine::Vector2 size;
  } cases[] = {{100, {2, 1}}, {1, {200, 100}}, {0.5f, {400, 200}}, {0, {0, 0}}, {-1, {0, 0}}};
  for (const auto& c : cases) {
    const engine::Sprite sprite("s", {0, 0, 200, 100}, {0.5f, 0.5f}, c.pixelsPerUnit);
    EXPECT_EQ(sprite.WorldSize(), c.size) << c.pixelsPerUnit;
  }
}

// The numbers are chosen so that both cameras see 4 units across 100 pixels at distance 2, which
// is 25 pixels a unit. One set of expected pixels then serves both projections.
TEST_F(RendererTest, ProjectsThroughOrthographicAndPerspectiveCameras) {
  for (const bool orthographic : {true, false}) {
    SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
    auto& camera = AddCamera(orthographic, {0, 0, 0});
    // Half the height of the view, so the orthographic camera sees 4 units from bottom to top.
    camera.orthographicSize = 2;
    camera.fieldOfView = 90;
    camera.farClipPlane = 4;
    // The picture is 100 × 100, so the view has to be square for x and y to share the same 25
    // pixels a unit.
    camera.SetAspect(1);
    // 2 × 2 at distance 2: half the view either way (fov 90 at distance 2 sees 4 units).
    AddSprite("centre", {0, 0, 2}, 2, Color::White());
    AddSprite("right", {1.5f, 0, 2}, 0.5f, Color::Red());
    AddSprite("top", {0, 1.5f, 2}, 0.5f, Color::Green());
    // Behind the camera and 10 units wide: if it were drawn, its blue would cover the samples
    // taken below.
    AddSprite("behind", {0, 0, -2}, 10, Color::Blue());
    // Past the far plane at 4. Order -1 would put it under the other sprites, so if it were drawn
    // it would show as cyan at the points where the background is expected.
    AddSprite("beyond far", {0, 0, 5}, 50, Color::Cyan()).sortingOrder = -1;
    const Framebuffer picture = Draw(100, 100);
    // The camera's background colour has alpha 0, yet the expected pixel has alpha 1: the finished
    // picture is opaque.
    const Color32 white(255, 255, 255, 255), background = Color32(Color(0.1f, 0.1f, 0.2f, 1));
    // The white square spans 50 ± 25 pixels, so columns 25 to 74 belong to it and 24 and 75 are
    // the first ones outside. Samples on both sides of an edge catch a shift of a single pixel.
    EXPECT_EQ(picture.GetPixel(25, 50), white);
    EXPECT_EQ(picture.GetPixel(74, 50), white);
    EXPECT_EQ(picture.GetPixel(24, 50), background);
    EXPECT_EQ(picture.GetPixel(75, 50), background);
    EXPECT_EQ(picture.GetPixel(50, 24), background);
    EXPECT_EQ(picture.GetPixel(50, 75), background);
    // The red square's centre is 1.5 units to the right, at 50 + 1.5 * 25 = 87.5. The green one is
    // as far up, at row 50 - 37.5 = 12.5, since rows count downwards.
    EXPECT_EQ(picture.GetPixel(87, 50), Color32(255, 0, 0, 255)) << "+x is to the right";
    EXPECT_EQ(picture.GetPixel(50, 12), Color32(0, 255, 0, 255)) << "+y is up";
    // Both passes make a main camera and sprites of the same names, so the first set has to go
    // before the second is made.
    engine::DestroyImmediate(camera.Owner());
    for (const char* name : {"centre", "right", "top", "behind", "beyond far"})
      engine::DestroyImmediate(*engine::SceneObject::Find(name));
  }
}

TEST_F(RendererTest, ASpriteOnTheNearPlaneIsDrawn) {
  for (const bool orthographic : {true, false}) {
    SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
    // Placed as the transition grid places its blocks; from here its depth rounds to a hair under the plane.
    auto& camera = AddCamera(orthographic, {0.7f, -1.3f, 2.9f});
    camera.SetAspect(1);
    camera.orthographicSize = 0.1f;  // the sprite fills either view: 0.2 wide, 0.3 away with fov 60
    const engine::Transform& eye = camera.GetTransform();
    // The position comes from the camera's own position and forward vector, so the depth worked
    // out from it carries the rounding of that sum. A strict test against the near plane would
    // drop the sprite.
    AddSprite("on the near plane", eye.Position() + eye.Forward() * camera.nearClipPlane, 0.2f, Color::Red());
    EXPECT_EQ(Draw(50, 50).GetPixel(25, 25), Color32(255, 0, 0, 255));
    engine::DestroyImmediate(camera.Owner());
    engine::DestroyImmediate(*engine::SceneObject::Find("on the near plane"));
  }
}

TEST_F(RendererTest, TurnedCameraSeesAlongItsForward) {
  auto& camera = AddCamera(false, {0, 0, 0});
  camera.GetTransform().SetEulerAngles({0, 90, 0});  // now looking down +x
  camera.SetAspect(1);
  // The sprite is turned with the camera so that it faces it; unturned it would be seen edge on
  // and leave nothing to sample.
  AddSprite("ahead", {3, 0, 0}, 1, Color::Red()).GetTransform().SetEulerAngles({0, 90, 0});
  // A renderer that ignored the camera's rotation would look along +z and find this green sprite
  // in the centre instead of the red one.
  AddSprite("old forward", {0, 0, 3}, 1, Color::Green());
  const Framebuffer picture = Draw(50, 50);
  EXPECT_EQ(picture.GetPixel(25, 25), Color32(255, 0, 0, 255));
}

TEST_F(RendererTest, WithoutACameraTheSceneIsBlack) {
  AddSprite("lonely", {0, 0, 0}, 1, Color::White());
  const Framebuffer picture = Draw(8, 8);
  // The background colour belongs to a camera, so without one the picture is plain opaque black,
  // and the white sprite in the scene does not appear.
  EXPECT_EQ(picture.GetPixel(4, 4), Color32(0, 0, 0, 255));
}

/// A console-like page: a dark panel with a mask, coloured lines that overflow it, a CJK line,
/// a raw image, and a canvas of a higher sort order on top.
class CanvasPage {
 public:
  explicit CanvasPage(RendererTest& test) {
    auto& root = engine::SceneObject::Create("canvas");
    root.AddComponent<engine::ui::Canvas>().sortingOrder = 5;
    root.AddComponent<engine::ui::CanvasScaler>().scaleFactor = 8.0f;  // 1280 × 720 → 160 × 90 units
    auto& panel = engine::ui::CreateUIObject("panel", root);
    // Stretched over the canvas with margins: at 160 × 90 units the panel covers x 4 to 120 and y
    // 30 to 86. This leaves room at the right for the swatch and below for the badge.
    panel.GetComponent<engine::ui::RectTransform>()->Set({0, 0}, {1, 1}, {4, 30}, {-40, -4});
    panel.AddComponent<engine::ui::Image>().color = Color(0.1f, 0.1f, 0.1f, 0.85f);
    mask = &panel.AddComponent<engine::ui::Mask>();
    auto& lines = engine::ui::CreateUIObject("lines", panel);
    // The lower offset of -30 carries the text's rectangle down to the canvas's bottom edge, past
    // the panel's edge at 30. Without that overflow the mask would have nothing to cut off.
    lines.GetComponent<engine::ui::RectTransform>()->Set({0, 0}, {1, 1}, {2, -30}, {-2, -2});
    text = &lines.AddComponent<engine::ui::Text>();
    text->fontSize = 9;
    text->color = Color::White();
    text->SetText(
        "<color=#FF4040>error: boom</color>\n<color=#FFE000>warning</color> and <color=#40FF40>green</color>\n"
        "日志 <b>bold</b>\nline four\nline five\nline six overflows the mask at its bottom edge");
    auto& swatch = engine::ui::CreateUIObject("swatch", root);
    // Both anchors are the top right corner, so the offsets alone give the size: 32 × 32 units, 4
    // away from either edge.
    swatch.GetComponent<engine::ui::RectTransform>()->Set({1, 1}, {1, 1}, {-36, -36}, {-4, -4});
    texture = engine::Texture2D::Create("swatch", 2, 2);
    const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The data must hold exactly 2 × 2 texels of four bytes, 16 in all. Four different colours
    // make a flipped or turned image show.
    texture->GetRawTextureData().assign(std::begin(texels), std::end(texels));
    swatch.AddComponent<engine::ui::RawImage>().texture = texture;

    auto& over = engine::SceneObject::Create("over");
    over.AddComponent<engine::ui::Canvas>().sortingOrder = 9;
    over.AddComponent<engine::ui::CanvasScaler>().scaleFactor = 8.0f;
    auto& badge = engine::ui::CreateUIObject("badge", over);
    // Anchored to the bottom right corner, it covers x 116 to 136 and y 4 to 24, below the panel.
    badge.GetComponent<engine::ui::RectTransform>()->Set({1, 0}, {1, 0}, {-44, 4}, {-24, 24});
    badge.AddComponent<engine::ui::Image>().color = Color(1, 0.5f, 0, 1);
    (void)test;
  }
  engine::ui::Mask* mask;
  engine::ui::Text* text;
  engine::Ref<engine::Texture2D> texture;
};

TEST_F(RendererTest, CanvasPageMatchesItsReference) {
  AddCamera(true, {0, 0, -10});
  CanvasPage page(*this);
  const Framebuffer picture = Draw();
  testing_support::ExpectMatchesGolden(picture, __FILE__, "canvas_page");

  const int allowance = testing_support::GoldenPixelAllowance(picture);
  // Only the mask is switched off; the panel's image stays. The text that runs past the panel's
  // bottom edge then appears, and that is the difference counted.
  page.mask->SetEnabled(false);
  EXPECT_GT(testing_support::CountDifferentPixels(Draw(), picture), allowance) << "missing mask";
  page.mask->SetEnabled(true);
  std::string green = page.text->GetText();
  // The six digits start at index 8, after the eight characters of "<color=#", so the replacement
  // keeps the tag's length and touches nothing else. The mask is back on by now, which leaves the
  // colour as the only difference.
  page.text->SetText(green.replace(8, 6, "40FF40"));  // the first line green instead of red
  EXPECT_GT(testing_support::CountDifferentPixels(Draw(), picture), allowance) << "colour tag";
}

// Compares a renderer that has already drawn this text with a new one that has nothing to
// remember. If the old one reused a placement that a change had made out of date, the two pictures
// would differ.
TEST_F(RendererTest, ATextIsPlacedAgainWhenWhatItDependsOnChanges) {
  AddCamera(true, {0, 0, -10});
  CanvasPage page(*this);
  auto* scaler = engine::SceneObject::Find("canvas")->GetComponent<engine::ui::CanvasScaler>().Get();
  auto* lines = &page.text->GetRectTransform();
  const auto* builtin = engine::ui::Font::GetBuiltin("Arial.ttf");
  ASSERT_NE(builtin, nullptr);
  // The same files, the fallback first: other glyphs where the faces differ.
  std::vector<std::filesystem::path> swapped(builtin->Files().rbegin(), builtin->Files().rend());
  // The text keeps the address of this font through the cases that follow, so it has to live
  // outside the loop.
  const engine::ui::Font fallbackFirst("fallback first", swapped);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // Nothing is undone between the cases: each change comes on top of the earlier ones and is
  // measured against the picture just before it.
  const Case cases[] = {
      {"string", [&] { page.text->SetText("line zero\n" + page.text->GetText()); }},
      {"colour", [&] { page.text->color = Color(0.2f, 0.6f, 1.0f); }},
      {"size", [&] { page.text->fontSize = 11; }},
      {"alignment", [&] { page.text->alignment = engine::ui::TextAnchor::LowerRight; }},
      {"rich text off", [&] { page.text->supportRichText = false; }},
      {"line spacing", [&] { page.text->lineSpacing = 1.5f; }},
      {"font", [&] { page.text->font = &fallbackFirst; }},
      {"rectangle", [&] { lines->SetAnchoredPosition(lines->AnchoredPosition() + engine::Vector2(3, 0)); }},
      {"canvas scale", [&] { scaler->scaleFactor = 6.0f; }},
  };
  Framebuffer before = Draw();
  for (const Case& c : cases) {
    if (std::string(c.name) == "font" && swapped.size() < 2) continue;  // one face: nothing to tell apart
    c.change();
    const Framebuffer kept = Draw();  // the renderer that placed the text before
    engine::render::Renderer fresh;
    Framebuffer anew(kept.Width(), kept.Height());
    fresh.Render(anew);
    // Without a visible change the comparison below would prove nothing, since an out of date
    // placement would look right too.
    EXPECT_NE(testing_support::CountDifferentPixels(kept, before), 0) << c.name << ": the change shows";
    // All bytes must agree, four for each pixel, so 160 × 90 × 4 = 57600 here. The cast comes
    // first so that the product is worked out in size_t.
    EXPECT_EQ(std::memcmp(kept.Bytes(), anew.Bytes(), static_cast<std::size_t>(kept.Width()) * kept.Height() * 4), 0)
        << c.name;
    before = kept;
  }
}

TEST_F(RendererTest, CanvasRectanglesArePlacedAsTheirTreeSays) {
  AddCamera(true, {0, 0, -10});
  auto& root = engine::SceneObject::Create("canvas");
  root.AddComponent<engine::ui::Canvas>();
  root.AddComponent<engine::ui::CanvasScaler>().scaleFactor = 8.0f;  // one unit a pixel at 160 × 90
  const auto place = [](engine::SceneObject & parent, const char* name, engine::Vector2 anchorMin,
                        engine::Vector2 anchorMax, engine::Vector2 offsetMin, engine::Vector2 offsetMax) -> auto& {
    auto& object = engine::ui::CreateUIObject(name, parent);
    object.GetComponent<engine::ui::RectTransform>()->Set(anchorMin, anchorMax, offsetMin, offsetMax);
    return object;
  };
  auto& panel = place(root, "panel", {0, 0}, {1, 1}, {10, 10}, {-10, -10});
  // The panel covers x 10 to 150 and y 10 to 80. Measured from its top right corner, this
  // rectangle runs from (110, 50) to (140, 75).
  auto& corner = place(panel, "corner", {1, 1}, {1, 1}, {-40, -30}, {-10, -5});
  // Four different margins, so that mixed-up sides would show: the result is x 112 to 136 and y 53
  // to 73.
  auto& inset = place(corner, "inset", {0, 0}, {1, 1}, {2, 3}, {-4, -2});
  inset.AddComponent<engine::ui::Image>().color = Color::Green();
  // Below an object without a rectangle, a rectangle is placed from the canvas's corner.
  auto& loose = panel.CreateChild("loose");
  auto& orphan = place(loose, "orphan", {0.5f, 0.5f}, {0.5f, 0.5f}, {5, 6}, {25, 16});
  orphan.AddComponent<engine::ui::Image>().color = Color::Red();

  const Framebuffer picture = Draw();
  const std::pair<const engine::SceneObject*, Color32> expected[] = {{&inset, Color32(0, 255, 0, 255)},
                                                                     {&orphan, Color32(255, 0, 0, 255)}};
  for (const auto& [object, colour] : expected) {
    SCOPED_TRACE(object->name);
    // Whole units, so each edge falls between pixels.
    const engine::Rect r = object->GetComponent<engine::ui::RectTransform>()->CanvasRect();
    const int left = static_cast<int>(r.x), right = static_cast<int>(r.x + r.width);
    // Canvas y runs up and picture rows run down, so the rectangle's upper edge gives the smaller
    // row. For the inset, y 53 to 73 becomes rows 17 up to but not including 37.
    const int top = 90 - static_cast<int>(r.y + r.height), bottom = 90 - static_cast<int>(r.y);
    EXPECT_EQ(picture.GetPixel(left, top), colour);
    EXPECT_EQ(picture.GetPixel(right - 1, bottom - 1), colour);
    // One pixel beyond each of the four edges. Together with the two corners inside, this pins the
    // drawn rectangle to the pixel; for the inset the points are (111, 17), (136, 17), (112, 16)
    // and (112, 37).
    for (const auto& [x, y] : {std::pair{left - 1, top}, {right, top}, {left, top - 1}, {left, bottom}})
      EXPECT_NE(picture.GetPixel(x, y), colour) << x << ", " << y;
  }
}

TEST_F(RendererTest, BandsOnSeveralThreadsDrawTheSamePictureAsOneThread) {
  // The grid and the canvas page at frame sizes large enough to be cut into bands, one of them
  // an odd height whose bands differ in height; a perspective block crosses many band edges.
  AddCamera(false, {0, 0, -10});
  GridScene scene(*this);
  // Its order is 0, so it is drawn under the blocks although it is nearer to the camera. With
  // alpha 0.6, a row drawn twice where two bands meet would come out in another colour.
  AddSprite("near", {0.5f, 0.2f, -2}, 2.5f, Color(0.9f, 0.9f, 0.2f, 0.6f), 30.0f)
      .GetTransform()
      .SetEulerAngles({50, 20, 30});
  CanvasPage page(*this);
  // 720 divides evenly by 2, 3 and 8, while 481 divides by none of them.
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{853, 481}}) {
    // The picture from one thread is the yardstick, drawn anew for each size by the same renderer
    // that then draws with more threads.
    renderer.SetThreadCount(1);
    const Framebuffer one = Draw(width, height);
    for (const int threads : {2, 3, 8}) {
      renderer.SetThreadCount(threads);
      const Framebuffer banded = Draw(width, height);
      EXPECT_EQ(testing_support::CountDifferentPixels(banded, one), 0) << width << "x" << height << ", " << threads;
      EXPECT_EQ(std::memcmp(banded.Bytes(), one.Bytes(), static_cast<std::size_t>(width) * height * 4), 0);
    }
  }
}

}  // namespace
