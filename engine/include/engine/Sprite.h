// Sprites: a pixel rectangle with a pivot and a scale to world units. A sprite renderer draws it as a
// quad of that size filled with the renderer's colour (the scene renderer samples no texture); a UI
// image shows that rectangle of the image's own texture.
#pragma once

#include <string>

#include "engine/Asset.h"
#include "engine/Export.h"
#include "engine/Rect.h"
#include "engine/Vector.h"

namespace engine {

/// A sprite asset: a pixel rectangle, its pivot, and how many pixels make one world unit.
class TESSERA_ENGINE_API Sprite final : public Asset {
 public:
  /// A new sprite owned by the engine, kept until the engine goes or it is destroyed.
  static Ref<Sprite> Create(std::string name, Rect rect, Vector2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100.0f);

  Sprite(std::string spriteName, Rect pixelRect, Vector2 pivotPoint, float unitPixels)
      : Asset(std::move(spriteName)), rect(pixelRect), pivot(pivotPoint), pixelsPerUnit(unitPixels) {}

  /// The sprite's rectangle in pixels.
  Rect rect;
  /// The pivot as a fraction of the rectangle (0.5, 0.5 is the centre).
  Vector2 pivot;
  /// Pixels per world unit.
  float pixelsPerUnit;

  /// The sprite's size in world units at scale 1.
  Vector2 WorldSize() const { return pixelsPerUnit > 0 ? Vector2(rect.width, rect.height) / pixelsPerUnit : Vector2(); }
};

}  // namespace engine
