#include "engine/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
  std::stable_sort(keys_.begin(), keys_.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  BuildSegments();
}

// The Hermite form h00 p0 + h10 d m0 + h01 p1 + h11 d m1 regrouped by powers of u; an infinite
// tangent on either side makes the segment a step that holds the earlier key's value.
void AnimationCurve::BuildSegments() {
  std::vector<Segment> segments;
  for (std::size_t i = 0; i + 1 < keys_.size(); ++i) {
    const Keyframe& k0 = keys_[i];
    const Keyframe& k1 = keys_[i + 1];
    const float d = k1.time - k0.time;
    Segment segment{k0.time, k1.time, d > 0 ? 1.0f / d : 0.0f, k0.value, 0, 0, 0};
    if (!std::isinf(k0.outTangent) && !std::isinf(k1.inTangent)) {
      const float m0 = d * k0.outTangent;
      const float m1 = d * k1.inTangent;
      segment.c1 = m0;
      segment.c2 = -3.0f * k0.value - 2.0f * m0 + 3.0f * k1.value - m1;
      segment.c3 = 2.0f * k0.value + m0 - 2.0f * k1.value + m1;
    }
    segments.push_back(segment);
  }
  segmentCount_ = segments.size();
  if (!keys_.empty()) {
    firstTime_ = keys_.front().time;
    firstValue_ = keys_.front().value;
    lastTime_ = keys_.back().time;
    lastValue_ = keys_.back().value;
  }
  moreSegments_.clear();
  if (segments.size() <= kInlineSegments) {
    std::copy(segments.begin(), segments.end(), inlineSegments_.begin());
  } else {
    moreSegments_ = std::move(segments);
  }
}

float AnimationCurve::Evaluate(float time) const {
  if (segmentCount_ == 0) return keys_.empty() ? 0.0f : firstValue_;
  if (!(time > firstTime_)) return firstValue_;  // NaN lands here too
  if (time >= lastTime_) return lastValue_;
  // The segment with start < time < end; curves have few keys, so a scan beats a search.
  const Segment* segment = segmentCount_ <= kInlineSegments ? inlineSegments_.data() : moreSegments_.data();
  while (time >= segment->end) ++segment;
  const float u = (time - segment->start) * segment->inverseDuration;
  return ((segment->c3 * u + segment->c2) * u + segment->c1) * u + segment->c0;
}

int AnimationCurve::AddKey(const Keyframe& key) {
  const auto at = std::lower_bound(keys_.begin(), keys_.end(), key.time,
                                   [](const Keyframe& k, float t) { return k.time < t; });
  if (at != keys_.end() && at->time == key.time) return -1;
  const auto index = at - keys_.begin();
  keys_.insert(at, key);
  BuildSegments();
  return static_cast<int>(index);
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
  if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueStart)});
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
