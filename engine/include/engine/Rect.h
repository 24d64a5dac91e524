// Axis-aligned rectangles.
#pragma once

#include "engine/Export.h"
#include "engine/Vector.h"

namespace engine {

/// An axis-aligned rectangle from its minimum corner (x, y) with a width and a height.
struct TESSERA_ENGINE_API Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  /// Empty at the origin by default.
  constexpr Rect() = default;
  constexpr Rect(float xValue, float yValue, float widthValue, float heightValue)
      : x(xValue), y(yValue), width(widthValue), height(heightValue) {}

  /// The rectangle spanning the two corners given by their coordinates.
  static constexpr Rect MinMaxRect(float left, float bottom, float right, float top) {
    return {left, bottom, right - left, top - bottom};
  }

  /// Edges, corner, size and middle.
  constexpr float xMin() const { return x; }
  constexpr float xMax() const { return x + width; }
  constexpr float yMin() const { return y; }
  constexpr float yMax() const { return y + height; }
  constexpr Vector2 position() const { return {x, y}; }
  constexpr Vector2 size() const { return {width, height}; }
  constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }

  /// Half-open: the minimum edges are inside, the maximum edges are not.
  constexpr bool Contains(const Vector2& point) const {
    return point.x >= xMin() && point.x < xMax() && point.y >= yMin() && point.y < yMax();
  }
  /// Whether the interiors intersect; rectangles that only touch do not overlap.
  constexpr bool Overlaps(const Rect& other) const {
    return other.xMax() > xMin() && other.xMin() < xMax() && other.yMax() > yMin() && other.yMin() < yMax();
  }
  /// Exact, field by field.
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
