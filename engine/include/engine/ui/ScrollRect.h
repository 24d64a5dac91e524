// Scroll areas: a content rectangle moved inside the scroll area's own rectangle by dragging.
#pragma once

#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Vector.h"

namespace engine::ui {

class RectTransform;

/// Lets its content be dragged within its rectangle, along the enabled axes.
class TESSERA_ENGINE_API ScrollRect final : public ComponentOf<ScrollRect> {
 public:
  /// The rectangle that moves; a child of the scroll area.
  Ref<RectTransform> content;
  bool horizontal = true;
  bool vertical = true;

  /// Where the view is along the content's height: 0 at the bottom, 1 at the top; 0 when the
  /// content fits.
  float VerticalNormalizedPosition() const;
  void SetVerticalNormalizedPosition(float value);
  /// Moves the content by `delta` canvas units along the enabled axes, kept inside the area.
  void Scroll(Vector2 delta);
};

}  // namespace engine::ui
