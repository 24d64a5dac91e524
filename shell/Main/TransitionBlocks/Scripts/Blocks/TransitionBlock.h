// One cell of a transition grid: animates its scale, position, rotation and alpha along curves.
#pragma once

#include <cstdint>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Blocks/TransitionType.h"
#include "engine/AnimationCurve.h"
#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/SpriteRenderer.h"
#include "engine/Transform.h"
#include "engine/Vector.h"

/// A sprite block that plays its curves once when its group of the transition comes due.
class LAUNCHER_SHELL_API TransitionBlock : public engine::ComponentOf<TransitionBlock> {
 public:
  // What every tick reads comes first, together. Not aligned to a cache line of its own: each
  // block is then an aligned allocation, which took a third of the time a grid takes to build,
  // and the ticks were no faster for it.
  /// Seconds one animation takes (written by the setup).
  float _animationTime = 1.0f;
  /// Direction of play (written by the setup).
  TransitionType _transitionType = TransitionType::In;
  /// 1 updates on every fixed tick; N skips every Nth tick (written by the setup).
  std::int32_t _skipEveryXBlockUpdates = 1;
  /// Whether the scale curves are applied.
  bool _useScale = true;
  /// Whether the position curves are applied.
  bool _usePosition = true;
  /// Whether the rotation curve is applied.
  bool _useRotation = true;
  /// Whether the alpha curve is applied.
  bool _useAlpha = true;

 private:
  // The block's own transform: it outlives the block, so no handle is needed.
  engine::Transform* _transform = nullptr;
  engine::Vector3 _originalScale;
  float _previousXScale = 0.0f;
  float _previousYScale = 0.0f;

 public:
  /// Multiplier of the x scale at a percent.
  engine::AnimationCurve _xScaleOverTime;
  /// Multiplier of the y scale at a percent.
  engine::AnimationCurve _yScaleOverTime;
  /// Offset of the x position, in block widths.
  engine::AnimationCurve _xPositionOverTime;
  /// Offset of the y position, in block heights.
  engine::AnimationCurve _yPositionOverTime;
  /// Rotation about the viewing axis in whole turns, added to the rest rotation.
  engine::AnimationCurve _rotationOverTime;
  /// Opacity of the sprite.
  engine::AnimationCurve _alphaOverTime;

  /// A block needs a sprite renderer on its object: one is added when the block wakes without it.
  void Awake() override;
  /// Records the rest state and shows the start state.
  void Start() override;
  /// Starts one more animation routine on this block.
  void StartTransition();

 private:
  /// Where one animation run stands: its timer and, when thinned, its skip counter.
  struct RunState {
    float timer = 0.0f;
    std::int32_t skipCounter = 0;
    std::int32_t skipEvery = 1;
    bool skipping = false;
  };
  class Runs;

  engine::Routine Transition();
  engine::Routine SkippingTransition();
  engine::Routine Play(bool skipping);
  /// One pass of a run's loop: updates (unless thinned out) and advances the timer; false once
  /// the timer has reached the animation time, with nothing done.
  bool Pass(RunState& run, float deltaTime);
  void AnimationUpdate(float percent);
  static bool CheckFloatEquality(float left, float right);
  void UpdateScale(float percent);
  void UpdatePosition(float percent);
  void UpdateRotation(float percent);
  void UpdateAlpha(float percent);

  engine::Ref<engine::SpriteRenderer> _spriteRenderer;
  engine::Vector3 _originalPosition;
  float _originalRotation = 0.0f;
  float _previousXPosition = 0.0f;
  float _previousYPosition = 0.0f;
  float _previousRotation = 0.0f;
  float _previousAlpha = 0.0f;
};
