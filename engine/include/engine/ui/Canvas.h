// Canvases: the roots of UI trees. A screen-space overlay canvas covers the screen; its units are
// screen pixels divided by its scaler's scale factor, and canvases draw in sort order, the highest
// on top.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Vector.h"

namespace engine::ui {

class Graphic;

/// Where a canvas is drawn; this toolkit draws screen-space overlays only.
enum class RenderMode { ScreenSpaceOverlay };

/// The root of a UI tree.
class TESSERA_ENGINE_API Canvas final : public ComponentOf<Canvas> {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  /// Drawing order among canvases; higher draws on top and is hit first.
  int sortingOrder = 0;
  /// Whether the renderer snaps the canvas's graphics to whole pixels.
  bool pixelPerfect = false;

  void Awake() override;
  /// Screen pixels per canvas unit: the scaler's factor, 1 without a scaler.
  float ScaleFactor() const;
  /// The canvas's size in its units (the screen's size divided by the scale factor).
  Vector2 Size() const;
  /// Whether no canvas lies above this one.
  bool IsRootCanvas() const;

  /// Root canvases that are active and enabled, in drawing order (the topmost last).
  static std::vector<Ref<Canvas>> ActiveRootCanvases();
  /// Applies every pending layout (fitted sizes) now instead of at the end of the frame.
  static void ForceUpdateCanvases();
};

/// How a scaler sizes its canvas.
enum class ScaleMode { ConstantPixelSize };

/// Scales a canvas: with a constant pixel size, one unit is `scaleFactor` screen pixels.
class TESSERA_ENGINE_API CanvasScaler final : public ComponentOf<CanvasScaler> {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  /// Screen pixels per canvas unit; must be positive.
  float scaleFactor = 1.0f;
};

/// Which non-UI objects stop a ray before the canvas's graphics; this toolkit has none to hit.
enum class BlockingObjects { None, TwoD, ThreeD, All };

/// Hit testing of a canvas's graphics against screen points.
class TESSERA_ENGINE_API GraphicRaycaster final : public ComponentOf<GraphicRaycaster> {
 public:
  BlockingObjects blockingObjects = BlockingObjects::None;

  /// The raycast-target graphics of this canvas under a screen point (pixels), topmost first;
  /// a graphic below a mask is hit only inside the mask.
  std::vector<Ref<Graphic>> Raycast(Vector2 screenPosition) const;
};

}  // namespace engine::ui
