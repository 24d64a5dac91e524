// Canvases in drawing order; below each, objects depth first in child order, each object's
// graphics before its children. A mask clips its children to its rectangle. Text is laid out with
// the toolkit's own advances and line breaks, so what is drawn is what the toolkit measured.
#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <typeinfo>

#include "CanvasDrawing.h"

#include "engine/App.h"
#include "engine/SceneObject.h"
#include "engine/render/Rasterizer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextLayout.h"

namespace engine::render {

namespace {

/// A rectangle in framebuffer pixels (y down).
struct Box {
  // Edges are kept as floats so that layout and text placing work on exact positions; rounding to
  // whole pixels is left to Pixels().
  float left, top, right, bottom;
  PixelRect Pixels() const {
    // A pixel belongs to the box when its centre does: an edge at 2.5 snaps to ceil(2.0) = 2, an
    // edge at 2.6 to 3. Right and bottom are exclusive, so two boxes sharing an edge share no
    // pixel. The clamp keeps huge values within what the cast to int can hold.
    const auto snap = [](float v) { return static_cast<int>(std::ceil(std::clamp(v - 0.5f, -1e8f, 1e8f))); };
    return {snap(left), snap(top), snap(right), snap(bottom)};
  }
};

// One decoded character with the style of its run. Newlines are kept as entries too, with no
// advance, so that indices in the broken lines match this array.
struct LaidGlyph {
  char32_t code;
  float advance;  // canvas units
  int size;
  Color color;
  bool bold;
  bool italic;
};

class CanvasDrawing {
 public:
  CanvasDrawing(int width, int height, CanvasCaches& caches, DrawList& list)
      : width_(width), height_(height), list_(list), glyphs_(caches.glyphs), texts_(caches.texts) {}

  // Sets the scales before walking, since ToPixels and the text placing read them, and puts the
  // list's clip back afterwards because Walk changes it at each object it visits.
  void Draw(const ui::Canvas& canvas) {
    // At least 1, so that a screen without a size does not divide by zero below.
    const float screenWidth = static_cast<float>(std::max(Screen::Width(), 1));
    const float screenHeight = static_cast<float>(std::max(Screen::Height(), 1));
    // Canvas units to framebuffer pixels, for a framebuffer of another size than the screen too.
    scaleX_ = canvas.ScaleFactor() * static_cast<float>(width_) / screenWidth;
    // With a scale factor of 2, a screen 600 high and a framebuffer 1200 high, one canvas unit is
    // 2 * 1200 / 600 = 4 pixels.
    scaleY_ = canvas.ScaleFactor() * static_cast<float>(height_) / screenHeight;
    const PixelRect outer = list_.Clip();
    Walk(canvas.Owner(), outer.Intersect({0, 0, width_, height_}), nullptr);
    list_.SetClip(outer);
  }

 private:
  // Canvas y grows upwards and framebuffer y downwards, so the top edge comes from y + height. In
  // a framebuffer 600 high at scale 2, a rectangle with y 10 and height 20 runs from 600 - 60 =
  // 540 down to 600 - 20 = 580.
  Box ToPixels(const Rect& r) const {
    const auto height = static_cast<float>(height_);
    return {r.x * scaleX_, height - (r.y + r.height) * scaleY_, (r.x + r.width) * scaleX_, height - r.y * scaleY_};
  }

  /// `outer` is the parent's canvas rectangle (an empty one when the parent has none), or nullptr
  /// at the canvas itself: passing it down saves each object the walk up to the canvas.
  void Walk(const SceneObject& object, PixelRect clip, const Rect* outer) {
    // Returning here drops the whole subtree. That is right for an empty clip as well, because
    // children can narrow the clip but not widen it.
    if (!object.ActiveInHierarchy() || clip.Empty()) return;
    // The first live rectangle and mask, as GetComponent finds them; both types are final, so the
    // exact type is the test.
    const ui::RectTransform* rect = nullptr;
    const ui::Mask* mask = nullptr;
    for (const auto& component : object.Components()) {
      const Component& candidate = *component;
      if (!candidate.IsAlive()) continue;
      const std::type_info& type = typeid(candidate);
      if (rect == nullptr && type == typeid(ui::RectTransform))
        rect = static_cast<const ui::RectTransform*>(&candidate);
      else if (mask == nullptr && type == typeid(ui::Mask))
        mask = static_cast<const ui::Mask*>(&candidate);
    }
    // A disabled mask, or one on an object without a rectangle, neither clips nor hides anything.
    const bool masking = mask != nullptr && mask->IsEnabled() && rect != nullptr;
    // An object without a RectTransform gets an empty rectangle, which its children then receive
    // as their outer one. Passing nullptr instead would make them look up the canvas rectangle
    // themselves.
    const Rect placed = rect == nullptr ? Rect() : outer == nullptr ? rect->CanvasRect() : rect->CanvasRectIn(*outer);
    const Box box = rect != nullptr ? ToPixels(placed) : Box{0, 0, 0, 0};
    // Set anew for each object, because an earlier sibling's subtree may have left a narrower clip
    // in the list. The mask's own graphic is drawn under this clip, not under the mask's
    // rectangle.
    list_.SetClip(clip);
    // Hiding the mask graphic skips the graphics of this object alone; its children are still
    // walked below.
    if (rect != nullptr && !(masking && !mask->showMaskGraphic))
      for (const auto& component : object.Components()) {
        const Component& candidate = *component;
        if (!candidate.IsAlive() || !candidate.IsEnabled()) continue;
        // The graphics drawn are all of final types; any other graphic draws nothing.
        const std::type_info& type = typeid(candidate);
        if (type == typeid(ui::Text))
          DrawText(static_cast<const ui::Text&>(candidate), box);
        else if (type == typeid(ui::Image))
          DrawImage(static_cast<const ui::Image&>(candidate), box);
        else if (type == typeid(ui::RawImage))
          DrawRawImage(static_cast<const ui::RawImage&>(candidate), box);
      }
    // Nested masks add up: a clip from 0 to 100 and a mask from 50 to 150 leave 50 to 100 for the
    // children.
    const PixelRect inner = masking ? clip.Intersect(box.Pixels()) : clip;
    for (const Transform* child : object.GetTransform().Children()) Walk(child->Owner(), inner, &placed);
  }

  void DrawImage(const ui::Image& image, const Box& box) {
    const Ref<Texture2D>& texture = image.texture;
    Rect uv{0, 0, 1, 1};
    // Without a sprite the whole texture is shown. The size test keeps the divisions below away
    // from zero.
    if (texture && image.sprite && texture->Width() > 0 && texture->Height() > 0) {
      // The sprite's rectangle is in texels: x 32 and width 64 in a texture 128 wide become u 0.25
      // and width 0.5.
      const Rect& r = image.sprite->rect;
      const auto w = static_cast<float>(texture->Width()), h = static_cast<float>(texture->Height());
      uv = {r.x / w, r.y / h, r.width / w, r.height / h};
    }
    DrawTextured(image, texture, uv, box);
  }

  void DrawRawImage(const ui::RawImage& raw, const Box& box) { DrawTextured(raw, raw.texture, raw.uvRect, box); }

  // Builds one matrix from screen to texture coordinates by going through the unit square, and
  // hands it to the list together with the quad.
  void DrawTextured(const ui::Graphic& graphic, const Ref<Texture2D>& texture, const Rect& uv, const Box& box) {
    // Starts at the bottom left and goes round in the same order as uvCorners, which pairs uv.y
    // with the bottom edge. Changing one order without the other would flip or twist the picture.
    const Vector2 corners[4] = {
        {box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top}, {box.left, box.top}};
    const TextureView view = texture ? TextureView::Of(*texture) : TextureView{};
    // Without a usable texture the rectangle is filled with the plain colour.
    if (!view.Valid()) return list_.FillPolygon(corners, Framebuffer::Pack(graphic.color));
    // Screen → unit square → the shown part of UV space.
    const Vector2 uvCorners[4] = {
        {uv.x, uv.y}, {uv.x + uv.width, uv.y}, {uv.x + uv.width, uv.y + uv.height}, {uv.x, uv.y + uv.height}};
    const Projective screenToSquare = Projective::SquareToQuad(corners).Inverse();
    const Projective squareToUv = Projective::SquareToQuad(uvCorners);
    Projective screenToUv;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) {
        double sum = 0;
        // A row-major matrix product. screenToSquare stands on the right, so it is applied to the
        // point first.
        for (int k = 0; k < 3; ++k) sum += squareToUv.m[row * 3 + k] * screenToSquare.m[k * 3 + column];
        screenToUv.m[row * 3 + column] = sum;
      }
    list_.FillPolygonTextured(corners, view, screenToUv, graphic.color);
  }

  // Draws from the kept glyphs when the key still matches, and otherwise lays the text out again
  // and keeps the result.
  void DrawText(const ui::Text& text, const Box& box) {
    const ui::Font* font = text.font != nullptr ? text.font : ui::Font::GetBuiltin("Arial.ttf");
    if (font == nullptr) return;
    // The values follow the order of the fields in Key. Glyph positions are stored in absolute
    // framebuffer pixels, so the box is part of the key and a text that moves is placed again.
    const PlacedTexts::Key key{text.Revision(),
                               font,
                               text.fontSize,
                               static_cast<int>(text.alignment),
                               text.supportRichText,
                               text.lineSpacing,
                               {text.color.r, text.color.g, text.color.b, text.color.a},
                               {box.left, box.top, box.right, box.bottom},
                               {scaleX_, scaleY_}};
    const std::vector<PlacedTexts::Glyph>* placed = texts_.Find(text.GetInstanceID(), key);
    if (placed == nullptr) {
      std::vector<PlacedTexts::Glyph>& fresh = texts_.Store(text.GetInstanceID(), key);
      PlaceText(text, *font, box, fresh);
      placed = &fresh;
    }
    // The coverage rows are packed without padding, so the stride equals the width. The list keeps
    // the pointer, not a copy.
    for (const PlacedTexts::Glyph& g : *placed)
      list_.BlendMask(g.x, g.y, g.bitmap->coverage.data(), g.bitmap->width, g.bitmap->height, g.bitmap->width,
                      g.colour);
  }

  // Lays out in canvas units and rounds to pixels as late as possible, so line breaks do not
  // depend on pixel rounding.
  void PlaceText(const ui::Text& text, const ui::Font& font, const Box& box, std::vector<PlacedTexts::Glyph>& placed) {
    std::vector<LaidGlyph> glyphs;
    // All runs go into one array, so a line can span several styles. A font advance is per unit of
    // size: 0.5 at size 20 moves the pen by 10 units.
    for (const auto& run : text.Runs())
      for (const char32_t code : ui::DecodeUtf8(run.text))
        glyphs.push_back({code, code == U'\n' ? 0.0f : font.Advance(code) * static_cast<float>(run.size), run.size,
                          run.color, run.bold, run.italic});
    // Undoes the scaling of ToPixels, because the advances are in canvas units.
    const float widthUnits = (box.right - box.left) / scaleX_;
    const float heightUnits = (box.bottom - box.top) / scaleY_;
    const auto lines = ui::BreakLines(glyphs, widthUnits, text.fontSize);
    const float lineHeight = font.LineHeight() * text.lineSpacing;
    float total = 0;
    for (const ui::TextLine& line : lines) total += static_cast<float>(line.size) * lineHeight;

    // The value counts row by row through three columns: 5 gives column 2 (right) and row 1
    // (middle).
    const int anchor = static_cast<int>(text.alignment);
    const int column = anchor % 3, row = anchor / 3;
    // With a height of 100 and lines totalling 40, the middle row starts at 30 and the bottom row
    // at 60. Text taller than its box gives a negative start: centred text then sticks out equally
    // at both ends, bottom text at the top.
    float y = row == 0 ? 0.0f : row == 1 ? (heightUnits - total) * 0.5f : heightUnits - total;  // down from the top
    const float ascender = glyphs_.Ascender(font.Files());
    for (const ui::TextLine& line : lines) {
      const float baseline = y + static_cast<float>(line.size) * ascender;
      float x = column == 0 ? 0.0f : column == 1 ? (widthUnits - line.width) * 0.5f : widthUnits - line.width;
      // Rounded once per line, so that glyphs of different sizes in it share one pixel row as
      // baseline.
      const int baselinePixel = static_cast<int>(std::lround(box.top + baseline * scaleY_));
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const LaidGlyph& g = glyphs[i];
        // Glyphs are rasterized at the vertical scale; the horizontal scale affects only the pen
        // positions.
        const int pixelSize = static_cast<int>(std::lround(static_cast<float>(g.size) * scaleY_));
        // Spaces and newlines need no bitmap, but still reach the advance below.
        if (g.code != U' ' && g.code != U'\n')
          if (const GlyphBitmap* bitmap = glyphs_.Get(font.Files(), g.code, pixelSize, g.bold, g.italic);
              bitmap != nullptr && !bitmap->coverage.empty()) {
            // Rounded from the exact sum each time, so errors do not pile up: with advances of 7.4
            // pixels from 0 the pens fall on 0, 7, 15 and 22.
            const int penPixel = static_cast<int>(std::lround(box.left + x * scaleX_));
            placed.push_back(
                {penPixel + bitmap->left, baselinePixel - bitmap->top, bitmap, Framebuffer::Pack(g.color)});
          }
        x += g.advance;
      }
      y += static_cast<float>(line.size) * lineHeight;
    }
  }

  int width_;
  int height_;
  DrawList& list_;
  GlyphCache& glyphs_;
  PlacedTexts& texts_;
  // Pixels per canvas unit, set by Draw before anything is placed.
  float scaleX_ = 1.0f;
  float scaleY_ = 1.0f;
};

}  // namespace

// Floats are compared by their bits: a NaN equals the same NaN, so it does not force a new layout
// each frame, while 0 and -0 count as different and cost one extra placing.
bool PlacedTexts::Key::operator==(const Key& other) const noexcept {
  const auto same = [](std::span<const float> a, std::span<const float> b) {
    return std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
      return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    });
  };
  return revision == other.revision && font == other.font && fontSize == other.fontSize &&
         alignment == other.alignment && richText == other.richText &&
         std::bit_cast<std::uint32_t>(lineSpacing) == std::bit_cast<std::uint32_t>(other.lineSpacing) &&
         same(color, other.color) && same(box, other.box) && same(scale, other.scale);
}

const std::vector<PlacedTexts::Glyph>* PlacedTexts::Find(std::int64_t text, const Key& key) {
  const auto found = entries_.find(text);
  // An entry with an outdated key stays unmarked here; Store then overwrites it and marks it.
  if (found == entries_.end() || !(found->second.key == key)) return nullptr;
  found->second.used = true;
  return &found->second.glyphs;
}

// Reuses the text's entry if there is one. The reference stays good while other texts are added,
// since an unordered_map does not move its elements.
std::vector<PlacedTexts::Glyph>& PlacedTexts::Store(std::int64_t text, const Key& key) {
  Entry& entry = entries_[text];
  entry.key = key;
  entry.glyphs.clear();
  entry.used = true;
  return entry.glyphs;
}

// Erases what was not marked since the last sweep, then clears the marks of the rest. A text must
// therefore be found or stored again before the next sweep to survive it.
void PlacedTexts::Sweep() {
  std::erase_if(entries_, [](const auto& entry) { return !entry.second.used; });
  for (auto& [text, entry] : entries_) entry.used = false;
}

// Has to run before recording and after the previous list was drawn, because trimming frees
// bitmaps that list points to.
void CanvasCaches::BeginFrame() {
  if (glyphs.Trim()) texts.Clear();  // the placed glyphs point into the bitmaps
  texts.Sweep();
}

// A drawing object lives for one canvas, while the caches are shared by all of them.
void RecordCanvases(int width, int height, CanvasCaches& caches, DrawList& list) {
  for (const auto& canvas : ui::Canvas::ActiveRootCanvases()) CanvasDrawing(width, height, caches, list).Draw(*canvas);
}

}  // namespace engine::render
