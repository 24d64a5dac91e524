// Cameras: the view through which a scene is shown. Position, rotation and forward direction are
// those of the camera's transform.
#pragma once

#include <optional>

#include "engine/Color.h"
#include "engine/Component.h"
#include "engine/Export.h"

namespace engine {

/// A camera component; orthographic or perspective.
class TESSERA_ENGINE_API Camera final : public ComponentOf<Camera> {
 public:
  /// Orthographic projection when true, perspective when false.
  bool orthographic = false;
  /// Half of the view's height in world units, for an orthographic projection.
  float orthographicSize = 5.0f;
  /// Distance of the near clipping plane.
  float nearClipPlane = 0.3f;
  /// Distance of the far clipping plane.
  float farClipPlane = 1000.0f;
  /// Vertical field of view in degrees, for a perspective projection.
  float fieldOfView = 60.0f;
  /// Colour the view is cleared to.
  Color backgroundColor{0.19215687f, 0.3019608f, 0.4745098f, 0.0f};
  /// Marks the camera that `Main` returns.
  bool isMainCamera = false;

  /// View width / view height: the value set, or the screen's shape.
  float Aspect() const;
  /// Fixes the aspect, as a render target of another shape would.
  void SetAspect(float value) { aspect_ = value; }
  /// Returns the aspect to the screen's shape.
  void ResetAspect() { aspect_.reset(); }

  /// The first enabled camera marked main on an active object in a loaded scene, or none.
  static Ref<Camera> Main();

 private:
  std::optional<float> aspect_;
};

}  // namespace engine
