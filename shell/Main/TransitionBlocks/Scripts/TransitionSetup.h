// Turns the controller's settings into a ready grid in front of the camera.
//
// Sizing, in single precision and in this order of operations, so that results match to the bit:
// the view is padded by 1.1 wherever a camera extent enters; block = ((size + size) * aspect * 1.1)
// / columns with columns made odd; rows = odd(ceil(((size + size) * 1.1) / block)). A perspective
// camera keeps that block size and scales the grid to 1.1 times the view's width at the near plane.
#pragma once

#include <cstdint>

#include "Main/Export.h"
#include "Main/TransitionBlocks/Scripts/Blocks/TransitionType.h"
#include "engine/AnimationCurve.h"
#include "engine/Camera.h"
#include "engine/Color.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/Sprite.h"
#include "engine/Vector.h"

/// Builds one transition's grid object; the controller adds it to its own object.
class LAUNCHER_SHELL_API TransitionSetup : public engine::ComponentOf<TransitionSetup> {
 public:
  /// The grid object attached to the camera, or none when a template or the camera is unusable.
  engine::Ref<engine::SceneObject> SetUpTransition(
      TransitionType transitionType, std::int32_t widthOfTransitionInBlocks, float transitionBlockAnimationTime,
      const engine::Ref<engine::Sprite>& transitionSprite, engine::Color transitionBlockColor,
      const engine::Ref<engine::SceneObject>& transitionBlockPrefab,
      const engine::Ref<engine::SceneObject>& transitionOrdererPrefab, std::int32_t skipEveryXBlockUpdates,
      engine::Ref<engine::Camera> transitionCamera);

  /// n + 1 for an even n, n itself for an odd one.
  static int MakeOdd(int number);
  /// Side of one block for a grid `widthOfTransitionInBlocks` wide on this camera.
  static float GetScaleOfTransitionBlock(int widthOfTransitionInBlocks, const engine::Camera& camera);
  /// The unrounded number of rows, ((size + size) * 1.1) / block.
  static float GetTransitionBlocksHeight(float transitionBlockScale, const engine::Camera& camera);
  /// The odd number of rows that covers the padded view.
  static int GetNumberOfTransitionBlocksHeight(float transitionBlockScale, const engine::Camera& camera);
  /// (1, 1, 1) for an orthographic camera; (s, s, 1) fitting the width to a perspective view.
  static engine::Vector3 GetTransitionScaleBasedOnCamera(float widthOfTransitionInUnits, const engine::Camera& camera);
  /// Whether a curve changes at all: more than two keys, or two keys of different values.
  static bool CheckIfAnimationIsUsed(const engine::AnimationCurve& curve);

 private:
  static constexpr std::int32_t MaxSortingOrder = 32767;
  static constexpr float DistanceFromNearClipPlane = 0.00001f;

  static float AddPaddingToCameraValue(float cameraValue) { return cameraValue * 1.1f; }
  engine::Ref<engine::SceneObject> SetUpTransitionBlock(TransitionType transitionType,
                                                        float transitionBlockAnimationTime,
                                                        const engine::Ref<engine::Sprite>& transitionSprite,
                                                        engine::Color transitionBlockColor,
                                                        engine::SceneObject& transitionBlockPrefab,
                                                        std::int32_t skipEveryXBlockUpdates);
  engine::Ref<engine::SceneObject> SetUpTransitionOrderer(engine::SceneObject& transitionOrdererPrefab);
  void AttachTransitionToMainCamera(engine::Transform& transitionTransform, float widthOfTransitionInUnits);
  void AttachTransformToThisObject(engine::Transform& childTransform);

  engine::Ref<engine::Camera> _transitionCamera;
};
