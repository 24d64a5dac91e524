/*
 * Animates one block by evaluating its curves at a progress value and writing the results to its
 * transform and sprite colour. Start records the resting pose and shows the first frame;
 * StartTransition then launches a routine that feeds progress to AnimationUpdate on fixed ticks.
 * An Out transition runs the curves from 0 to 1, an In transition from 1 back to 0.
 */
#include "Main/TransitionBlocks/Scripts/Transition Blocks/TransitionBlock.h"

#include <limits>

#include "engine/Random.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

void TransitionBlock::Awake() {
  if (!Owner().GetComponent<engine::SpriteRenderer>()) Owner().AddComponent<engine::SpriteRenderer>();
}

void TransitionBlock::Start() {
  _transform = &GetTransform();
  _spriteRenderer = Owner().GetComponent<engine::SpriteRenderer>();
  // Curve results are applied to these recorded values, not to the current transform, so repeated
  // updates do not compound.
  _originalScale = _transform->LocalScale();
  _originalPosition = _transform->LocalPosition();
  _originalRotation = _transform->LocalEulerAngles().z;
  // The largest float forces the first write of every property.
  constexpr float unwritten = std::numeric_limits<float>::max();
  _previousXScale = _previousYScale = unwritten;
  _previousXPosition = _previousYPosition = unwritten;
  _previousRotation = _previousAlpha = unwritten;
  AnimationUpdate(_transitionType == TransitionType::In ? 1.0f : 0.0f);
}

void TransitionBlock::StartTransition() {
  // A value of 1 needs the plain routine: in the skipping one the counter would reset to 1, fail 1
  // < 1 and skip every later tick until the final pose.
  if (_skipEveryXBlockUpdates == 1) {
    StartRoutine(Transition());
  } else {
    StartRoutine(SkippingTransition());
  }
}

engine::Routine TransitionBlock::Transition() {
  float timer = 0.0f;
  while (timer < _animationTime) {
    const float percent = timer / _animationTime;
    AnimationUpdate(_transitionType == TransitionType::Out ? percent : 1.0f - percent);
    timer += engine::Time::DeltaTime();
    co_await engine::WaitForFixedTick{};
  }
  // The loop ends before progress reaches its limit, so the exact end pose is written here. With
  // an animation time of 0 the loop never runs and the block jumps straight to it.
  AnimationUpdate(_transitionType == TransitionType::Out ? 1.0f : 0.0f);
}

engine::Routine TransitionBlock::SkippingTransition() {
  const int skipEvery = _skipEveryXBlockUpdates;
  float timer = 0.0f;
  // A random phase per block spreads the skipped ticks of a grid over different ticks.
  int skipCounter = engine::Random::Range(0, skipEvery);
  while (timer < _animationTime) {
    // With skipEvery = 3 the counter settles into 1, 2, 3: two ticks update, the third skips and
    // resets it to 1. The timer advances on skipped ticks too, so skipping does not lengthen the
    // transition.
    if (skipCounter < skipEvery) {
      const float percent = timer / _animationTime;
      AnimationUpdate(_transitionType == TransitionType::Out ? percent : 1.0f - percent);
      ++skipCounter;
    } else {
      skipCounter = 1;
    }
    timer += engine::Time::DeltaTime();
    co_await engine::WaitForFixedTick{};
  }
  AnimationUpdate(_transitionType == TransitionType::Out ? 1.0f : 0.0f);
}

void TransitionBlock::AnimationUpdate(float percent) {
  if (_useScale) UpdateScale(percent);
  if (_usePosition) UpdatePosition(percent);
  if (_useRotation) UpdateRotation(percent);
  if (_useAlpha) UpdateAlpha(percent);
}

bool TransitionBlock::CheckFloatEquality(float left, float right) {
  return engine::Mathf::Abs(left - right) < engine::Mathf::Epsilon;
}

void TransitionBlock::UpdateScale(float percent) {
  const float sx = _originalScale.x * _xScaleOverTime.Evaluate(percent);
  const float sy = _originalScale.y * _yScaleOverTime.Evaluate(percent);
  // The comparison is with the last written value, not the last computed one, so tiny changes add
  // up until they are large enough to be written.
  if (CheckFloatEquality(sx, _previousXScale) && CheckFloatEquality(sy, _previousYScale)) return;
  _transform->SetLocalScale({sx, sy, _originalScale.z});
  _previousXScale = sx;
  _previousYScale = sy;
}

void TransitionBlock::UpdatePosition(float percent) {
  // Offsets are measured in block sizes: position 2, scale 0.5 and a curve value of 3 give 3.5.
  const float px = _originalPosition.x + _xPositionOverTime.Evaluate(percent) * _originalScale.x;
  const float py = _originalPosition.y + _yPositionOverTime.Evaluate(percent) * _originalScale.y;
  if (CheckFloatEquality(px, _previousXPosition) && CheckFloatEquality(py, _previousYPosition)) return;
  _transform->SetLocalPosition({px, py, _originalPosition.z});
  _previousXPosition = px;
  _previousYPosition = py;
}

void TransitionBlock::UpdateRotation(float percent) {
  // The curve counts full turns, so 0.25 adds 90 degrees.
  const float r = _originalRotation + _rotationOverTime.Evaluate(percent) * 360.0f;
  if (CheckFloatEquality(r, _previousRotation)) return;
  _transform->SetLocalEulerAngles({0.0f, 0.0f, r});
  _previousRotation = r;
}

void TransitionBlock::UpdateAlpha(float percent) {
  // The curve value replaces the colour's alpha instead of multiplying it.
  const float a = _alphaOverTime.Evaluate(percent);
  if (CheckFloatEquality(a, _previousAlpha)) return;
  // The renderer can only be missing if it was removed after the block woke.
  if (!_spriteRenderer) return;
  engine::Color color = _spriteRenderer->color;
  color.a = a;
  _spriteRenderer->color = color;
  _previousAlpha = a;
}
