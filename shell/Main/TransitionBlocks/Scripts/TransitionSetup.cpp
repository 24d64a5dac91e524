/*
 * Builds a transition grid sized to a camera's view and returns its object, or an empty reference
 * when something needed is missing. The camera and the requested width give the block size, which
 * in turn gives the row count. A configured block clone serves as template for the order
 * component's Setup and is destroyed afterwards, while the finished grid is parented to the
 * camera, just past its near plane. The camera is kept in a member because the final placement
 * reads it again.
 */
#include "Main/TransitionBlocks/Scripts/TransitionSetup.h"

#include <cmath>
#include <utility>

#include "Main/TransitionBlocks/Scripts/Blocks/TransitionBlock.h"
#include "Main/TransitionBlocks/Scripts/Orders/TransitionOrderBase.h"
#include "engine/Log.h"
#include "engine/SortingLayer.h"
#include "engine/SpriteRenderer.h"

namespace {
// Rows beyond this come only from a degenerate view; they would not fit in memory anyway.
constexpr float kMaximumRows = 16777216.0f;
}  // namespace

engine::Ref<engine::SceneObject> TransitionSetup::SetUpTransition(
    TransitionType transitionType, std::int32_t widthOfTransitionInBlocks, float transitionBlockAnimationTime,
    const engine::Ref<engine::Sprite>& transitionSprite, engine::Color transitionBlockColor,
    const engine::Ref<engine::SceneObject>& transitionBlockPrefab,
    const engine::Ref<engine::SceneObject>& transitionOrdererPrefab, std::int32_t skipEveryXBlockUpdates,
    engine::Ref<engine::Camera> transitionCamera) {
  // The parameter has been moved from after this, so the code below reads only the member.
  _transitionCamera = std::move(transitionCamera);
  // The sizing reads the camera, so without one there is nothing to build.
  if (!_transitionCamera) {
    engine::Log::Warning(
        "No camera to show the transition. Set the transition camera or mark a camera as the main camera.");
    return {};
  }
  const int columns = MakeOdd(widthOfTransitionInBlocks);
  const float blockScale = GetScaleOfTransitionBlock(columns, *_transitionCamera);
  const float height = GetTransitionBlocksHeight(blockScale, *_transitionCamera);
  // The height is tested before the cast because converting NaN or an out-of-range float to int is
  // undefined. A failed test gives 0 rows, which the size check below rejects.
  const int rows = std::isfinite(height) && height > 0.0f && height <= kMaximumRows
                       ? MakeOdd(static_cast<int>(std::ceil(height)))
                       : 0;

  engine::Ref<engine::SceneObject> transitionTemplate;
  if (transitionBlockPrefab) {
    transitionTemplate = SetUpTransitionBlock(transitionType, transitionBlockAnimationTime, transitionSprite,
                                              transitionBlockColor, *transitionBlockPrefab, skipEveryXBlockUpdates);
  } else {
    engine::Log::Warning("The transition block prefab is missing. Please add one with a TransitionBlock component.");
  }
  engine::Ref<engine::SceneObject> grid;
  if (transitionOrdererPrefab) {
    grid = SetUpTransitionOrderer(*transitionOrdererPrefab);
  } else {
    engine::Log::Warning("The transition orderer object does not have a transition orderer script attached");
  }
  if (!transitionTemplate) return {};
  if (!grid) return {};

  // A width below one block, or a view of no size, would build no grid or an endless one.
  if (columns < 1 || !(blockScale > 0.0f) || !std::isfinite(blockScale) || rows < 1) {
    engine::Log::Warning("The transition grid cannot be sized: it needs a width of at least 1 block (got " +
                         std::to_string(widthOfTransitionInBlocks) +
                         ") and a camera whose orthographic size and aspect are above 0.");
    // The caller gets no reference to either clone, so both have to be destroyed here.
    engine::Destroy(*transitionTemplate);
    engine::Destroy(*grid);
    return {};
  }

  // The component is used without a test because SetUpTransitionOrderer returns a grid only if it
  // has one. Setup clones the template, so the template must live until this call is done.
  grid->GetComponent<TransitionOrderBase>()->Setup(columns, rows, blockScale, transitionType, *transitionTemplate,
                                                   _transitionCamera);
  engine::Destroy(*transitionTemplate);
  // The width in units is block size times columns, which the perspective scaling needs to fit the
  // grid to the view.
  AttachTransitionToMainCamera(grid->GetTransform(), blockScale * static_cast<float>(columns));
  return grid;
}

// An odd count gives the grid a true middle line. Even numbers go up by one: 20 becomes 21, 0
// becomes 1 and -2 becomes -1.
int TransitionSetup::MakeOdd(int number) { return number % 2 == 0 ? number + 1 : number; }

// The orthographic size is half the view height, hence the doubling; the aspect turns height into
// width. Leaving padding aside, size 5, aspect 2 and 5 columns give 20 / 5 = 4 units per block.
float TransitionSetup::GetScaleOfTransitionBlock(int widthOfTransitionInBlocks, const engine::Camera& camera) {
  const float size = camera.orthographicSize;
  return AddPaddingToCameraValue((size + size) * camera.Aspect()) / static_cast<float>(widthOfTransitionInBlocks);
}

// The result is a fraction of blocks that the caller rounds up: size 5 with blocks of 4 units
// gives 2.5 before padding, hence 3 rows.
float TransitionSetup::GetTransitionBlocksHeight(float transitionBlockScale, const engine::Camera& camera) {
  const float size = camera.orthographicSize;
  return AddPaddingToCameraValue(size + size) / transitionBlockScale;
}

// Expects a height that is finite and fits an int, as the cast is undefined otherwise.
int TransitionSetup::GetNumberOfTransitionBlocksHeight(float transitionBlockScale, const engine::Camera& camera) {
  return MakeOdd(static_cast<int>(std::ceil(GetTransitionBlocksHeight(transitionBlockScale, camera))));
}

engine::Vector3 TransitionSetup::GetTransitionScaleBasedOnCamera(float widthOfTransitionInUnits,
                                                                 const engine::Camera& camera) {
  // The blocks were already sized from the orthographic view, so that case needs no scaling.
  if (camera.orthographic) return engine::Vector3::One();
  // Must match the distance at which AttachTransitionToMainCamera places the grid, or the scale
  // would fit another depth.
  const float distance = camera.nearClipPlane + DistanceFromNearClipPlane;
  // A perspective view is 2 * distance * tan(half the angle) high, with the angle converted from
  // degrees. At distance 1 and 90 degrees that is 2 units; with aspect 2 the view is 4 wide, so a
  // grid of 20 units gets scale 0.2 before padding.
  const float viewHeight = (distance + distance) * std::tan(camera.fieldOfView * 0.5f * 0.017453292f);
  const float scale = AddPaddingToCameraValue(viewHeight * camera.Aspect()) / widthOfTransitionInUnits;
  return {scale, scale, 1.0f};
}

// Decides whether a property is animated at all. Fewer than two keys cannot vary, more than two
// are taken as varying, and two count only if their values differ. A curve judged unused is not
// evaluated, so its constant value has no effect on the block.
bool TransitionSetup::CheckIfAnimationIsUsed(const engine::AnimationCurve& curve) {
  const auto& keys = curve.Keys();
  if (keys.size() < 2) return false;
  if (keys.size() > 2) return true;
  return keys[0].value != keys[1].value;  // tangents are not looked at
}

engine::Ref<engine::SceneObject> TransitionSetup::SetUpTransitionBlock(
    TransitionType transitionType, float transitionBlockAnimationTime,
    const engine::Ref<engine::Sprite>& transitionSprite, engine::Color transitionBlockColor,
    engine::SceneObject& transitionBlockPrefab, std::int32_t skipEveryXBlockUpdates) {
  engine::SceneObject& clone = engine::Instantiate(transitionBlockPrefab);
  clone.GetTransform().SetPosition(GetTransform().Position());
  clone.GetTransform().SetRotation(engine::Quaternion::Identity());
  AttachTransformToThisObject(clone.GetTransform());

  auto block = clone.GetComponent<TransitionBlock>();
  if (!block) {
    engine::Log::Warning(
        "The transition block prefab does not have a TransitionBlock component attached. Please add one.");
    return {};
  }
  block->_animationTime = transitionBlockAnimationTime;
  block->_transitionType = transitionType;
  block->_skipEveryXBlockUpdates = skipEveryXBlockUpdates;
  // One flag covers both axes, so if either curve varies, both are evaluated.
  block->_useScale = CheckIfAnimationIsUsed(block->_xScaleOverTime) || CheckIfAnimationIsUsed(block->_yScaleOverTime);
  block->_usePosition =
      CheckIfAnimationIsUsed(block->_xPositionOverTime) || CheckIfAnimationIsUsed(block->_yPositionOverTime);
  block->_useRotation = CheckIfAnimationIsUsed(block->_rotationOverTime);
  block->_useAlpha = CheckIfAnimationIsUsed(block->_alphaOverTime);

  auto renderer = clone.GetComponent<engine::SpriteRenderer>();
  if (!renderer) {
    engine::Log::Warning("The transition block prefab does not have a SpriteRenderer attached. Please add one.");
    return {};
  }
  renderer->SetSortingLayerName(engine::SortingLayer::Layers().back().name);
  renderer->sortingOrder = MaxSortingOrder;
  renderer->color = transitionBlockColor;
  // Without a sprite the clone keeps the one from its prefab.
  if (transitionSprite) renderer->sprite = transitionSprite;
  return engine::Ref<engine::SceneObject>(&clone);
}

engine::Ref<engine::SceneObject> TransitionSetup::SetUpTransitionOrderer(engine::SceneObject& transitionOrdererPrefab) {
  engine::SceneObject& clone = engine::Instantiate(transitionOrdererPrefab);
  clone.GetTransform().SetPosition(engine::Vector3::Zero());
  clone.GetTransform().SetRotation(engine::Quaternion::Identity());
  // Looked up by base class, so the setup does not depend on which concrete order the prefab
  // carries.
  if (!clone.GetComponent<TransitionOrderBase>()) {
    engine::Log::Warning("The transition orderer object does not have a transition orderer script attached");
    return {};
  }
  return engine::Ref<engine::SceneObject>(&clone);
}

void TransitionSetup::AttachTransitionToMainCamera(engine::Transform& transitionTransform,
                                                   float widthOfTransitionInUnits) {
  engine::Transform& camera = _transitionCamera->GetTransform();
  // Parenting comes first because the local scale set below is relative to the camera.
  transitionTransform.SetParent(&camera, true);
  // Anything nearer than the near plane is clipped, so the grid sits a little beyond it along the
  // view direction.
  transitionTransform.SetPosition(camera.Position() +
                                  camera.Forward() * (_transitionCamera->nearClipPlane + DistanceFromNearClipPlane));
  transitionTransform.SetRotation(camera.Rotation());
  transitionTransform.SetLocalScale(GetTransitionScaleBasedOnCamera(widthOfTransitionInUnits, *_transitionCamera));
}

void TransitionSetup::AttachTransformToThisObject(engine::Transform& childTransform) {
  // The child goes under this object's parent, which makes it a sibling of this object.
  childTransform.SetParent(GetTransform().Parent(), true);
}
