// Draws what the engine shows, the way the player would see it: the scene through a camera
// (sprite renderers by sorting layer, order and depth), then the screen-space canvases by sort order.
#pragma once

#include <memory>

#include "engine/Camera.h"
#include "engine/Math.h"
#include "engine/render/Framebuffer.h"

namespace engine::render {

/// A camera's view-to-clip and world-to-view transforms, with the framebuffer it maps onto.
struct CameraView {
  /// World to view space: camera at the origin, looking down -z, x to the right.
  Matrix4x4 worldToView;
  /// View to clip space (the camera's perspective or orthographic projection).
  Matrix4x4 projection;
  float nearClip = 0.3f;
  float farClip = 1000.0f;

  /// The view of a camera, at the camera's own aspect.
  static CameraView Of(const Camera& camera);
};

/// One frame's drawing. Holds caches (glyphs), so keep one for many frames.
class Renderer {
 public:
  Renderer();
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  /// The full frame: the main camera's scene (black without a camera), then every overlay canvas.
  void Render(Framebuffer& target);
  /// Clears to the camera's background (always opaque) and draws the scene's sprites through it.
  void RenderCamera(const Camera& camera, Framebuffer& target);
  /// Draws the active root canvases over what is there, lowest sort order first.
  void RenderCanvases(Framebuffer& target);

 private:
  struct Glyphs;
  std::unique_ptr<Glyphs> glyphs_;
};

}  // namespace engine::render
