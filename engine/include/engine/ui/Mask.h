// Masks: children of the masked object are drawn and hit only inside its rectangle.
#pragma once

#include "engine/Component.h"
#include "engine/Export.h"

namespace engine::ui {

/// Clips its object's children to its rectangle.
class TESSERA_ENGINE_API Mask final : public ComponentOf<Mask> {
 public:
  /// Whether the mask's own graphic is drawn; it clips either way.
  bool showMaskGraphic = true;
};

}  // namespace engine::ui
