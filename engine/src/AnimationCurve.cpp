/*
 * Interpolates a value over time through keys held in time order. The constructor and AddKey put
 * the keys in order and hand them to Build, which works out one cubic per pair of neighbouring
 * keys. Evaluate then only finds the segment and computes its polynomial. An edit builds a new
 * Shape instead of changing the current one, and a curve without keys has a null shape_, which
 * readers must allow for.
 */
#include "engine/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
  // Stable, so keys with equal times keep the order they were given in; between the first and last
  // times, the later of two such keys sets the value from that time on.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  shape_ = Build(std::move(keys));
}

// The Hermite form h00 p0 + h10 d m0 + h01 p1 + h11 d m1 regrouped by powers of u; an infinite
// tangent on either side makes the segment a step that holds the earlier key's value.
std::shared_ptr<const AnimationCurve::Shape> AnimationCurve::Build(std::vector<Keyframe> keys) {
  if (keys.empty()) return nullptr;
  auto shape = std::make_shared<Shape>();
  shape->firstTime = keys.front().time;
  shape->firstValue = keys.front().value;
  shape->lastTime = keys.back().time;
  shape->lastValue = keys.back().value;
  shape->segments.reserve(keys.size() - 1);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const Keyframe& k0 = keys[i];
    const Keyframe& k1 = keys[i + 1];
    const float d = k1.time - k0.time;
    // Two keys at the same time give a zero-length segment; the 0 avoids a division by zero, and
    // Evaluate steps past such a segment because its start equals its end.
    Segment segment{k0.time, k1.time, d > 0 ? 1.0f / d : 0.0f, k0.value, 0, 0, 0};
    if (!std::isinf(k0.outTangent) && !std::isinf(k1.inTangent)) {
      // Tangents are slopes per unit of time, while u runs from 0 to 1, so they are scaled by the
      // duration.
      const float m0 = d * k0.outTangent;
      const float m1 = d * k1.inTangent;
      segment.c1 = m0;
      // From value 0 to 1 with flat tangents, c2 is 3 and c3 is -2, so u = 0.5 gives (-2 * 0.5 +
      // 3) * 0.5 * 0.5 = 0.5.
      segment.c2 = -3.0f * k0.value - 2.0f * m0 + 3.0f * k1.value - m1;
      segment.c3 = 2.0f * k0.value + m0 - 2.0f * k1.value + m1;
    }
    shape->segments.push_back(segment);
  }
  shape->keys = std::move(keys);
  return shape;
}

const std::vector<Keyframe>& AnimationCurve::Keys() const noexcept {
  static const std::vector<Keyframe> none;
  return shape_ ? shape_->keys : none;
}

float AnimationCurve::Evaluate(float time) const {
  if (!shape_) return 0.0f;
  const Shape& shape = *shape_;
  if (!(time > shape.firstTime)) return shape.firstValue;  // NaN lands here too; so does a single key
  if (time >= shape.lastTime) return shape.lastValue;
  // The segment with start < time < end; curves have few keys, so a scan beats a search.
  const Segment* segment = shape.segments.data();
  while (time >= segment->end) ++segment;
  const float u = (time - segment->start) * segment->inverseDuration;
  return ((segment->c3 * u + segment->c2) * u + segment->c1) * u + segment->c0;
}

int AnimationCurve::AddKey(const Keyframe& key) {
  std::vector<Keyframe> keys = Keys();
  const auto at =
      std::lower_bound(keys.begin(), keys.end(), key.time, [](const Keyframe& k, float t) { return k.time < t; });
  // A key already at this time is kept, and the curve stays unchanged.
  if (at != keys.end() && at->time == key.time) return -1;
  const auto index = at - keys.begin();
  keys.insert(at, key);
  shape_ = Build(std::move(keys));
  return static_cast<int>(index);
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueStart)});
  // From (0, 0) to (2, 4) the slope is 2, so c1 is 4 while c2 and c3 cancel to 0: time 1 gives 2.
  const float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
  return AnimationCurve({Keyframe(timeStart, valueStart, 0.0f, slope), Keyframe(timeEnd, valueEnd, slope, 0.0f)});
}

AnimationCurve AnimationCurve::Constant(float timeStart, float timeEnd, float value) {
  return Linear(timeStart, value, timeEnd, value);
}

AnimationCurve AnimationCurve::EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueStart)});
  return AnimationCurve({Keyframe(timeStart, valueStart), Keyframe(timeEnd, valueEnd)});
}

}  // namespace engine
