// Keyframed float curves: cubic Hermite segments between keys, from the keys' values and their
// out- and in-tangents; constant beyond the first and last key.
#pragma once

#include <memory>
#include <vector>

#include "engine/Export.h"

namespace engine {

/// One key of a curve: a value at a time and the slopes leaving and entering it.
struct TESSERA_ENGINE_API Keyframe {
  float time = 0.0f;
  float value = 0.0f;
  float inTangent = 0.0f;
  float outTangent = 0.0f;

  constexpr Keyframe() = default;
  constexpr Keyframe(float t, float v, float in = 0.0f, float out = 0.0f)
      : time(t), value(v), inTangent(in), outTangent(out) {}
};

/// A float curve evaluated at a time.
class TESSERA_ENGINE_API AnimationCurve {
 public:
  AnimationCurve() = default;
  /// A curve through these keys, sorted by time.
  explicit AnimationCurve(std::vector<Keyframe> keys);

  /// The value at `time`: 0 without keys, the first or last key's value outside the keys.
  /// An infinite tangent makes its segment hold the earlier key's value (a step).
  float Evaluate(float time) const;

  /// Adds a key, keeping the keys sorted; returns its index, or -1 when a key has that time already.
  int AddKey(const Keyframe& key);
  const std::vector<Keyframe>& Keys() const noexcept;
  int Length() const noexcept { return static_cast<int>(Keys().size()); }

  /// A straight line from (timeStart, valueStart) to (timeEnd, valueEnd).
  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
  /// A flat curve of two keys with the same value.
  static AnimationCurve Constant(float timeStart, float timeEnd, float value);
  /// An S-shaped curve with flat ends from (timeStart, valueStart) to (timeEnd, valueEnd).
  static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);

 private:
  /// One segment between two keys as a cubic in the normalised time u = (time - start) / duration.
  struct Segment {
    float start, end, inverseDuration;
    float c0, c1, c2, c3;  // value = ((c3 u + c2) u + c1) u + c0
  };
  /// The keys and what is worked out from them once, because curves are evaluated every tick.
  struct Shape {
    float firstTime, firstValue, lastTime, lastValue;
    std::vector<Segment> segments;
    std::vector<Keyframe> keys;
  };
  static std::shared_ptr<const Shape> Build(std::vector<Keyframe> sortedKeys);

  // Immutable and shared between copies: the cells of a grid are clones of one template, so they
  // all evaluate one shape that stays in cache, and a clone costs a pointer instead of its keys.
  // Null without keys.
  std::shared_ptr<const Shape> shape_;
};

}  // namespace engine
