// Canvases in drawing order; below each, objects depth first in child order, each object's
// graphics before its children. A mask clips its children to its rectangle. Text is laid out with
// the toolkit's own advances and line breaks, so what is drawn is what the toolkit measured.
#include <algorithm>
#include <cmath>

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
  float left, top, right, bottom;
  PixelRect Pixels() const {
    const auto snap = [](float v) { return static_cast<int>(std::ceil(std::clamp(v - 0.5f, -1e8f, 1e8f))); };
    return {snap(left), snap(top), snap(right), snap(bottom)};
  }
};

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
  CanvasDrawing(int width, int height, GlyphCache& glyphs, DrawList& list)
      : width_(width), height_(height), list_(list), glyphs_(glyphs) {}

  void Draw(const ui::Canvas& canvas) {
    const float screenWidth = static_cast<float>(std::max(Screen::Width(), 1));
    const float screenHeight = static_cast<float>(std::max(Screen::Height(), 1));
    // Canvas units to framebuffer pixels, for a framebuffer of another size than the screen too.
    scaleX_ = canvas.ScaleFactor() * static_cast<float>(width_) / screenWidth;
    scaleY_ = canvas.ScaleFactor() * static_cast<float>(height_) / screenHeight;
    const PixelRect outer = list_.Clip();
    Walk(canvas.Owner(), outer.Intersect({0, 0, width_, height_}));
    list_.SetClip(outer);
  }

 private:
  Box ToPixels(const Rect& r) const {
    const auto height = static_cast<float>(height_);
    return {r.x * scaleX_, height - (r.y + r.height) * scaleY_, (r.x + r.width) * scaleX_, height - r.y * scaleY_};
  }

  void Walk(const SceneObject& object, PixelRect clip) {
    if (!object.ActiveInHierarchy() || clip.Empty()) return;
    const auto rect = object.GetComponent<ui::RectTransform>();
    const auto mask = object.GetComponent<ui::Mask>();
    const bool masking = mask && mask->IsEnabled() && rect;
    const Box box = rect ? ToPixels(rect->CanvasRect()) : Box{0, 0, 0, 0};
    list_.SetClip(clip);
    for (const auto& component : object.Components()) {
      const auto* graphic = dynamic_cast<const ui::Graphic*>(component.get());
      if (graphic == nullptr || !graphic->IsAlive() || !graphic->IsEnabled() || !rect) continue;
      if (masking && !mask->showMaskGraphic) continue;
      DrawGraphic(*graphic, box);
    }
    const PixelRect inner = masking ? clip.Intersect(box.Pixels()) : clip;
    for (const Transform* child : object.GetTransform().Children()) Walk(child->Owner(), inner);
  }

  void DrawGraphic(const ui::Graphic& graphic, const Box& box) {
    const Vector2 corners[4] = {{box.left, box.bottom}, {box.right, box.bottom}, {box.right, box.top}, {box.left, box.top}};
    if (const auto* text = dynamic_cast<const ui::Text*>(&graphic)) return DrawText(*text, box);
    Ref<Texture2D> texture;
    Rect uv{0, 0, 1, 1};
    if (const auto* image = dynamic_cast<const ui::Image*>(&graphic)) {
      texture = image->texture;
      if (texture && image->sprite && texture->Width() > 0 && texture->Height() > 0) {
        const Rect& r = image->sprite->rect;
        const auto w = static_cast<float>(texture->Width()), h = static_cast<float>(texture->Height());
        uv = {r.x / w, r.y / h, r.width / w, r.height / h};
      }
    } else if (const auto* raw = dynamic_cast<const ui::RawImage*>(&graphic)) {
      texture = raw->texture;
      uv = raw->uvRect;
    } else {
      return;
    }
    const TextureView view = texture ? TextureView::Of(*texture) : TextureView{};
    if (!view.Valid()) return list_.FillPolygon(corners, Framebuffer::Pack(graphic.color));
    // Screen → unit square → the shown part of UV space.
    const Vector2 uvCorners[4] = {{uv.x, uv.y}, {uv.x + uv.width, uv.y}, {uv.x + uv.width, uv.y + uv.height},
                                  {uv.x, uv.y + uv.height}};
    const Projective screenToSquare = Projective::SquareToQuad(corners).Inverse();
    const Projective squareToUv = Projective::SquareToQuad(uvCorners);
    Projective screenToUv;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += squareToUv.m[row * 3 + k] * screenToSquare.m[k * 3 + column];
        screenToUv.m[row * 3 + column] = sum;
      }
    list_.FillPolygonTextured(corners, view, screenToUv, graphic.color);
  }

  void DrawText(const ui::Text& text, const Box& box) {
    const ui::Font* font = text.font != nullptr ? text.font : ui::Font::GetBuiltin("Arial.ttf");
    if (font == nullptr) return;
    std::vector<LaidGlyph> glyphs;
    for (const auto& run : text.Runs())
      for (const char32_t code : ui::DecodeUtf8(run.text))
        glyphs.push_back({code, code == U'\n' ? 0.0f : font->Advance(code) * static_cast<float>(run.size), run.size,
                          run.color, run.bold, run.italic});
    const float widthUnits = (box.right - box.left) / scaleX_;
    const float heightUnits = (box.bottom - box.top) / scaleY_;
    const auto lines = ui::BreakLines(glyphs, widthUnits, text.fontSize);
    const float lineHeight = font->LineHeight() * text.lineSpacing;
    float total = 0;
    for (const ui::TextLine& line : lines) total += static_cast<float>(line.size) * lineHeight;

    const int anchor = static_cast<int>(text.alignment);
    const int column = anchor % 3, row = anchor / 3;
    float y = row == 0 ? 0.0f : row == 1 ? (heightUnits - total) * 0.5f : heightUnits - total;  // down from the top
    const float ascender = glyphs_.Ascender(font->Files());
    for (const ui::TextLine& line : lines) {
      const float baseline = y + static_cast<float>(line.size) * ascender;
      float x = column == 0 ? 0.0f : column == 1 ? (widthUnits - line.width) * 0.5f : widthUnits - line.width;
      const int baselinePixel = static_cast<int>(std::lround(box.top + baseline * scaleY_));
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const LaidGlyph& g = glyphs[i];
        const int pixelSize = static_cast<int>(std::lround(static_cast<float>(g.size) * scaleY_));
        if (g.code != U' ' && g.code != U'\n')
          if (const GlyphBitmap* bitmap = glyphs_.Get(font->Files(), g.code, pixelSize, g.bold, g.italic);
              bitmap != nullptr && !bitmap->coverage.empty()) {
            const int penPixel = static_cast<int>(std::lround(box.left + x * scaleX_));
            list_.BlendMask(penPixel + bitmap->left, baselinePixel - bitmap->top, bitmap->coverage.data(),
                              bitmap->width, bitmap->height, bitmap->width, Framebuffer::Pack(g.color));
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
  float scaleX_ = 1.0f;
  float scaleY_ = 1.0f;
};

}  // namespace

void RecordCanvases(int width, int height, GlyphCache& glyphs, DrawList& list) {
  for (const auto& canvas : ui::Canvas::ActiveRootCanvases()) CanvasDrawing(width, height, glyphs, list).Draw(*canvas);
}

}  // namespace engine::render
