// Fitting a rectangle to its content: the size along a fitted axis follows the preferred size of
// the object's text, applied at the end of the frame (or at once by `Canvas::ForceUpdateCanvases`).
#pragma once

#include <cstdint>

#include "engine/Component.h"
#include "engine/Export.h"

namespace engine::ui {

/// How an axis is fitted.
enum class FitMode { Unconstrained, PreferredSize };

/// Sizes its object's rectangle to the preferred size of the text on the same object.
class TESSERA_ENGINE_API ContentSizeFitter final : public ComponentOf<ContentSizeFitter> {
 public:
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;

  /// Applies the fit now, measuring only when the text or the width changed since last time.
  void SetLayout();
  void LateUpdate() override { SetLayout(); }

 private:
  std::uint64_t measuredRevision_ = 0;
  float measuredWidth_ = -1.0f;
  bool measured_ = false;
};

}  // namespace engine::ui
