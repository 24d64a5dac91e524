// The scene part of a frame: sprites through a camera, then the overlay canvases (CanvasDrawing.cpp).
#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "CanvasDrawing.h"
#include "engine/FindObjects.h"
#include "engine/SortingLayer.h"
#include "engine/SpriteRenderer.h"
#include "engine/Transform.h"
#include "engine/render/Rasterizer.h"

namespace engine::render {

CameraView CameraView::Of(const Camera& camera) {
  const Transform& transform = camera.GetTransform();
  CameraView view;
  // The camera's own frame looks down +z; view space looks down -z, so z is mirrored.
  view.worldToView = Matrix4x4::Scale({1.0f, 1.0f, -1.0f}) *
                     Matrix4x4::TRS(transform.Position(), transform.Rotation(), Vector3::One()).Inverse();
  const float aspect = camera.Aspect();
  if (camera.orthographic) {
    const float size = camera.orthographicSize;
    view.projection = Matrix4x4::Ortho(-size * aspect, size * aspect, -size, size, camera.nearClipPlane, camera.farClipPlane);
  } else {
    view.projection = Matrix4x4::Perspective(camera.fieldOfView, aspect, camera.nearClipPlane, camera.farClipPlane);
  }
  view.nearClip = camera.nearClipPlane;
  view.farClip = camera.farClipPlane;
  return view;
}

namespace {

struct Quad {
  Vector3 corners[4];  // view space, in the order (0,0), (1,0), (1,1), (0,1) of the sprite
};

/// Cuts a view-space polygon to the depths [nearDepth, farDepth] (depth is -z).
std::vector<Vector3> ClipToDepth(std::vector<Vector3> polygon, float nearDepth, float farDepth) {
  const auto cut = [](const std::vector<Vector3>& in, auto inside, auto crossing) {
    std::vector<Vector3> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Vector3& a = in[i];
      const Vector3& b = in[(i + 1) % in.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(crossing(a, b));
    }
    return out;
  };
  const auto at = [](float plane) {
    return [plane](const Vector3& a, const Vector3& b) {
      const float t = (-plane - a.z) / (b.z - a.z);
      return Vector3::LerpUnclamped(a, b, t);
    };
  };
  polygon = cut(polygon, [nearDepth](const Vector3& p) { return -p.z >= nearDepth; }, at(nearDepth));
  if (polygon.empty()) return polygon;
  return cut(polygon, [farDepth](const Vector3& p) { return -p.z <= farDepth; }, at(farDepth));
}

class SceneDrawing {
 public:
  SceneDrawing(const Camera& camera, Framebuffer& target)
      : view_(CameraView::Of(camera)), target_(target), raster_(target) {}

  void DrawSprites() {
    struct Item {
      int layer;
      int order;
      float depth;
      std::size_t index;
      const SpriteRenderer* renderer;
      Matrix4x4 toView;
    };
    std::vector<Item> items;
    std::unordered_map<std::string, int> layerValues;
    for (const auto& object : AllSceneObjects()) {
      if (!object->ActiveInHierarchy()) continue;
      for (const auto& component : object->Components()) {
        const auto* renderer = dynamic_cast<const SpriteRenderer*>(component.get());
        if (renderer == nullptr || !renderer->IsAlive() || !renderer->IsEnabled() || !renderer->sprite) continue;
        auto [slot, added] = layerValues.try_emplace(renderer->SortingLayerName(), 0);
        if (added) slot->second = SortingLayer::GetLayerValueFromName(renderer->SortingLayerName());
        const Matrix4x4 toView = view_.worldToView * object->GetTransform().LocalToWorldMatrix();
        const float depth = -toView.MultiplyPoint3x4(Vector3::Zero()).z;
        items.push_back({slot->second, renderer->sortingOrder, depth, items.size(), renderer, toView});
      }
    }
    // Later layers and higher orders on top; within one, the farther first, then creation order.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.layer != b.layer) return a.layer < b.layer;
      if (a.order != b.order) return a.order < b.order;
      if (a.depth != b.depth) return a.depth > b.depth;
      return a.index < b.index;
    });
    for (const Item& item : items) DrawSprite(*item.renderer, item.toView);
  }

 private:
  void DrawSprite(const SpriteRenderer& renderer, const Matrix4x4& toView) {
    const Sprite& sprite = *renderer.sprite;
    const Vector2 size = sprite.WorldSize();
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) return;
    const float x0 = -sprite.pivot.x * size.x, x1 = x0 + size.x;
    const float y0 = -sprite.pivot.y * size.y, y1 = y0 + size.y;
    std::vector<Vector3> polygon{toView.MultiplyPoint3x4({x0, y0, 0}), toView.MultiplyPoint3x4({x1, y0, 0}),
                                 toView.MultiplyPoint3x4({x1, y1, 0}), toView.MultiplyPoint3x4({x0, y1, 0})};
    // A little slack at the near plane keeps what sits on it, as the transition grid does.
    polygon = ClipToDepth(std::move(polygon), view_.nearClip * 0.999f, view_.farClip);
    if (polygon.size() < 3) return;
    std::vector<Vector2> screen;
    screen.reserve(polygon.size());
    for (const Vector3& p : polygon) screen.push_back(ToScreen(p));
    raster_.FillPolygon(screen, Framebuffer::Pack(renderer.color));
  }

  Vector2 ToScreen(const Vector3& viewPoint) const {
    const Vector4 clip = view_.projection * Vector4(viewPoint.x, viewPoint.y, viewPoint.z, 1.0f);
    const float w = clip.w != 0.0f ? clip.w : 1e-20f;
    return {(clip.x / w + 1.0f) * 0.5f * static_cast<float>(target_.Width()),
            (1.0f - clip.y / w) * 0.5f * static_cast<float>(target_.Height())};
  }

  CameraView view_;
  Framebuffer& target_;
  Rasterizer raster_;
};

}  // namespace

struct Renderer::Glyphs : GlyphCache {};

Renderer::Renderer() : glyphs_(std::make_unique<Glyphs>()) {}
Renderer::~Renderer() = default;

void Renderer::Render(Framebuffer& target) {
  Ref<Camera> camera = Camera::Main();
  if (!camera) {
    for (const auto& object : AllSceneObjects()) {
      if (!object->ActiveInHierarchy()) continue;
      for (const auto& candidate : object->GetComponents<Camera>())
        if (candidate->IsEnabled()) {
          camera = candidate;
          break;
        }
      if (camera) break;
    }
  }
  if (camera) {
    RenderCamera(*camera, target);
  } else {
    target.Clear(Color::Black());
  }
  RenderCanvases(target);
}

void Renderer::RenderCamera(const Camera& camera, Framebuffer& target) {
  Color background = camera.backgroundColor;
  background.a = 1.0f;
  target.Clear(background);
  SceneDrawing(camera, target).DrawSprites();
}

void Renderer::RenderCanvases(Framebuffer& target) { DrawCanvases(target, *glyphs_); }

}  // namespace engine::render
