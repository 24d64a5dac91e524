// Draws what the engine shows, the way the player would see it: the scene through a camera
// (sprite renderers by sorting layer, order and depth), then the screen-space canvases by sort order.
// A frame is first recorded as a draw list on the calling thread, then drawn: a large frame in
// horizontal bands on the renderer's own threads, which give the same picture to the bit.
#pragma once

#include <memory>

#include "engine/Camera.h"
#include "engine/Export.h"
#include "engine/Matrix4x4.h"
#include "engine/render/DrawList.h"
#include "engine/render/Framebuffer.h"
#include "engine/render/Rasterizer.h"

namespace engine::render {

/// A camera's view-to-clip and world-to-view transforms, with the framebuffer it maps onto.
struct TESSERA_ENGINE_API CameraView {
  /// World to view space: camera at the origin, looking down -z, x to the right.
  Matrix4x4 worldToView;
  /// View to clip space (the camera's perspective or orthographic projection).
  Matrix4x4 projection;
  float nearClip = 0.3f;
  float farClip = 1000.0f;

  /// The view of a camera, at the camera's own aspect.
  static CameraView Of(const Camera& camera);
};

class BandWorkers;
struct SpriteScratch;

/// One frame's drawing. Holds caches (glyphs, placed texts) and its band threads, so keep one for many frames.
class TESSERA_ENGINE_API Renderer {
 public:
  /// A renderer that draws large frames on up to as many threads as the processor has (at most 8).
  Renderer();
  /// Joins the band threads.
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  /// The full frame: the main camera's scene (black without a camera), then every overlay canvas.
  void Render(Framebuffer& target);
  /// Clears to the camera's background (always opaque) and draws the scene's sprites through it.
  void RenderCamera(const Camera& camera, Framebuffer& target);
  /// Draws the active root canvases over what is there, lowest sort order first.
  void RenderCanvases(Framebuffer& target);

  /// Records what RenderCamera draws into a picture of width × height, after what `list` holds.
  static void RecordCamera(const Camera& camera, int width, int height, DrawList& list);
  /// Draws a recorded list: in horizontal bands on several threads when the picture is large.
  void Draw(const DrawList& list, Framebuffer& target);

  /// Threads that draw one frame, the calling thread included; 1 draws on the calling thread only.
  void SetThreadCount(int threads);
  int ThreadCount() const noexcept { return threads_; }
  /// How the rasterizers draw (for comparing paths; every choice gives the same picture).
  void SetRasterOptions(RasterOptions options) noexcept { options_ = options; }

 private:
  static void RecordCamera(const Camera& camera, int width, int height, DrawList& list, SpriteScratch& scratch);

  struct Caches;  // glyphs, placed texts, and the camera pass's lists
  std::unique_ptr<Caches> caches_;
  DrawList list_;
  RasterOptions options_;
  int threads_;
  std::unique_ptr<BandWorkers> workers_;  // threads_ − 1 of them, started by the first large frame
};

}  // namespace engine::render
