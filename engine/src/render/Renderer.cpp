// The scene part of a frame: sprites through a camera, then the overlay canvases (CanvasDrawing.cpp).
#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "BandWorkers.h"
#include "CanvasDrawing.h"
#include "ObjectStore.h"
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
    view.projection =
        Matrix4x4::Ortho(-size * aspect, size * aspect, -size, size, camera.nearClipPlane, camera.farClipPlane);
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
  polygon = cut(
      polygon, [nearDepth](const Vector3& p) { return -p.z >= nearDepth; }, at(nearDepth));
  if (polygon.empty()) return polygon;
  return cut(
      polygon, [farDepth](const Vector3& p) { return -p.z <= farDepth; }, at(farDepth));
}

/// Local-to-world matrices as Transform::LocalToWorldMatrix computes them, with the parent's
/// matrix kept while consecutive sprites share it (a grid's blocks all do).
class WorldMatrices {
 public:
  Matrix4x4 Of(const Transform& transform) {
    const Matrix4x4 local =
        Matrix4x4::TRS(transform.LocalPosition(), transform.LocalRotation(), transform.LocalScale());
    const Transform* parent = transform.Parent();
    if (parent == nullptr) return local;
    if (parent != parent_) {
      parent_ = parent;
      parentMatrix_ = parent->LocalToWorldMatrix();
    }
    return parentMatrix_ * local;
  }

 private:
  const Transform* parent_ = nullptr;
  Matrix4x4 parentMatrix_;
};

}  // namespace

/// What a camera pass keeps from frame to frame, so that a frame allocates nothing once the scene
/// has stopped growing.
struct SpriteScratch {
  /// The sort key of each sprite drawn, with its place in `placed`.
  struct Key {
    int layer;
    int order;
    float depth;
    std::uint32_t index;
  };
  struct Placed {
    const SpriteRenderer* renderer;
    Matrix4x4 toView;
  };
  std::vector<const SpriteRenderer*> found;
  std::vector<std::pair<const std::string*, int>> layerValues;  // the names belong to the renderers found
  std::vector<Key> keys;
  std::vector<Placed> placed;
};

namespace {

class SceneDrawing {
 public:
  SceneDrawing(const Camera& camera, int width, int height, DrawList& list)
      : view_(CameraView::Of(camera)),
        width_(static_cast<float>(width)),
        height_(static_cast<float>(height)),
        list_(list) {}

  void DrawSprites(SpriteScratch& scratch) {
    std::vector<const SpriteRenderer*>& found = scratch.found;
    std::vector<SpriteScratch::Key>& keys = scratch.keys;
    std::vector<SpriteScratch::Placed>& placed = scratch.placed;
    found.clear();
    keys.clear();
    placed.clear();
    // First only the search, then the arithmetic: a loop this short keeps the memory reads of many
    // objects in flight at once, where one with the matrices in it waits for each object in turn.
    for (const SceneObject& object : CurrentObjects().SceneObjects()) {
      if (!object.ActiveInHierarchy()) continue;
      for (const auto& component : object.Components()) {
        // SpriteRenderer is final, so its exact type is the test, and a cheaper one than a cast.
        const engine::Component& candidate = *component;
        if (typeid(candidate) != typeid(SpriteRenderer)) continue;
        const auto* renderer = static_cast<const SpriteRenderer*>(component.get());
        if (!renderer->IsAlive() || !renderer->IsEnabled() || !renderer->sprite) continue;
        found.push_back(renderer);
      }
    }
    // Each layer's value looked up once a frame; a scene has a handful of layers.
    std::vector<std::pair<const std::string*, int>>& layerValues = scratch.layerValues;
    layerValues.clear();
    const std::string* lastLayerName = nullptr;
    int lastLayer = 0;
    WorldMatrices world;
    for (const SpriteRenderer* renderer : found) {
      const std::string& layerName = renderer->SortingLayerName();
      if (lastLayerName == nullptr || *lastLayerName != layerName) {
        auto known = std::find_if(layerValues.begin(), layerValues.end(),
                                  [&](const auto& layer) { return *layer.first == layerName; });
        if (known == layerValues.end())
          known = layerValues.insert(known, {&layerName, SortingLayer::GetLayerValueFromName(layerName)});
        lastLayerName = known->first;
        lastLayer = known->second;
      }
      const Matrix4x4 toView = view_.worldToView * world.Of(renderer->Owner().GetTransform());
      const float depth = -toView.MultiplyPoint3x4(Vector3::Zero()).z;
      keys.push_back({lastLayer, renderer->sortingOrder, depth, static_cast<std::uint32_t>(placed.size())});
      placed.push_back({renderer, toView});
    }
    // Later layers and higher orders on top; within one, the farther first, then creation order.
    const auto below = [](const SpriteScratch::Key& a, const SpriteScratch::Key& b) {
      if (a.layer != b.layer) return a.layer < b.layer;
      if (a.order != b.order) return a.order < b.order;
      if (a.depth != b.depth) return a.depth > b.depth;
      return a.index < b.index;
    };
    // A grid of one layer, order and depth comes in drawing order already.
    if (!std::is_sorted(keys.begin(), keys.end(), below)) std::sort(keys.begin(), keys.end(), below);
    for (const SpriteScratch::Key& key : keys) DrawSprite(*placed[key.index].renderer, placed[key.index].toView);
  }

 private:
  void DrawSprite(const SpriteRenderer& renderer, const Matrix4x4& toView) {
    const Sprite& sprite = *renderer.sprite;
    const Vector2 size = sprite.WorldSize();
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) return;
    const std::uint32_t colour = Framebuffer::Pack(renderer.color);
    if (colour == 0) return;
    const float x0 = -sprite.pivot.x * size.x, x1 = x0 + size.x;
    const float y0 = -sprite.pivot.y * size.y, y1 = y0 + size.y;
    const Vector3 corners[4] = {toView.MultiplyPoint3x4({x0, y0, 0}), toView.MultiplyPoint3x4({x1, y0, 0}),
                                toView.MultiplyPoint3x4({x1, y1, 0}), toView.MultiplyPoint3x4({x0, y1, 0})};
    // A little slack at the near plane keeps what sits on it, as the transition grid does.
    const float nearDepth = view_.nearClip * 0.999f, farDepth = view_.farClip;
    const bool inside = std::all_of(std::begin(corners), std::end(corners),
                                    [&](const Vector3& p) { return -p.z >= nearDepth && -p.z <= farDepth; });
    if (inside) {  // what the cut would give back unchanged
      const Vector2 screen[4] = {ToScreen(corners[0]), ToScreen(corners[1]), ToScreen(corners[2]),
                                 ToScreen(corners[3])};
      list_.FillPolygon(screen, colour);
      return;
    }
    const std::vector<Vector3> polygon = ClipToDepth({std::begin(corners), std::end(corners)}, nearDepth, farDepth);
    if (polygon.size() < 3) return;
    std::vector<Vector2> screen;
    screen.reserve(polygon.size());
    for (const Vector3& p : polygon) screen.push_back(ToScreen(p));
    list_.FillPolygon(screen, colour);
  }

  Vector2 ToScreen(const Vector3& viewPoint) const {
    const Vector4 clip = view_.projection * Vector4(viewPoint.x, viewPoint.y, viewPoint.z, 1.0f);
    const float w = clip.w != 0.0f ? clip.w : 1e-20f;
    return {(clip.x / w + 1.0f) * 0.5f * width_, (1.0f - clip.y / w) * 0.5f * height_};
  }

  CameraView view_;
  float width_;
  float height_;
  DrawList& list_;
};

/// Frames smaller than this are drawn on the calling thread: their bands would cost more to hand
/// out than they take to draw.
constexpr long kBandedPixels = 512L * 256L;
/// No band is thinner than this many rows.
constexpr int kMinimumBandRows = 32;

int DefaultThreads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(hardware, 1u, 8u));
}

}  // namespace

struct Renderer::Caches {
  CanvasCaches canvas;
  SpriteScratch sprites;
};

Renderer::Renderer() : caches_(std::make_unique<Caches>()), threads_(DefaultThreads()) {}
Renderer::~Renderer() = default;

void Renderer::SetThreadCount(int threads) {
  threads = std::max(threads, 1);
  if (threads == threads_) return;
  workers_.reset();
  threads_ = threads;
}

void Renderer::Render(Framebuffer& target) {
  Ref<Camera> camera = Camera::Main();
  if (!camera) {
    for (const SceneObject& object : CurrentObjects().SceneObjects()) {
      if (!object.ActiveInHierarchy()) continue;
      for (const auto& candidate : object.GetComponents<Camera>())
        if (candidate->IsEnabled()) {
          camera = candidate;
          break;
        }
      if (camera) break;
    }
  }
  caches_->canvas.BeginFrame();
  list_.Reset();
  if (camera) {
    RecordCamera(*camera, target.Width(), target.Height(), list_, caches_->sprites);
  } else {
    list_.Fill(Framebuffer::Pack(Color::Black()));
  }
  RecordCanvases(target.Width(), target.Height(), caches_->canvas, list_);
  Draw(list_, target);
}

void Renderer::RenderCamera(const Camera& camera, Framebuffer& target) {
  list_.Reset();
  RecordCamera(camera, target.Width(), target.Height(), list_, caches_->sprites);
  Draw(list_, target);
}

void Renderer::RenderCanvases(Framebuffer& target) {
  caches_->canvas.BeginFrame();
  list_.Reset();
  RecordCanvases(target.Width(), target.Height(), caches_->canvas, list_);
  Draw(list_, target);
}

void Renderer::RecordCamera(const Camera& camera, int width, int height, DrawList& list) {
  SpriteScratch scratch;
  RecordCamera(camera, width, height, list, scratch);
}

void Renderer::RecordCamera(const Camera& camera, int width, int height, DrawList& list, SpriteScratch& scratch) {
  Color background = camera.backgroundColor;
  background.a = 1.0f;
  const PixelRect clip = list.Clip();
  list.SetClip(clip.Intersect({0, 0, width, height}));
  list.Fill(Framebuffer::Pack(background));
  list.SetClip(clip);
  SceneDrawing(camera, width, height, list).DrawSprites(scratch);
}

void Renderer::Draw(const DrawList& list, Framebuffer& target) {
  const int width = target.Width(), height = target.Height();
  const int bands =
      static_cast<long>(width) * height < kBandedPixels ? 1 : std::min(threads_, height / kMinimumBandRows);
  if (bands <= 1) return list.Draw(target, {0, 0, width, height}, options_);
  if (!workers_ || workers_->Threads() != threads_ - 1) workers_ = std::make_unique<BandWorkers>(threads_ - 1);
  const std::function<void(int)> band = [&](int index) {
    // Band edges spread the rows evenly; each row belongs to exactly one band.
    const int y0 = static_cast<int>(static_cast<long>(height) * index / bands);
    const int y1 = static_cast<int>(static_cast<long>(height) * (index + 1) / bands);
    list.Draw(target, {0, y0, width, y1}, options_);
  };
  workers_->Run(bands, band);
}

}  // namespace engine::render
