/*
 * Checks how a transition grid is sized from a camera and how the finished grid is put in front of
 * it. The sizing tests call the static helpers directly: a width is made odd, the block scale
 * follows from it and the camera, and the row count follows from the block scale. The grid tests
 * then go through SetUpTransition in a running engine and inspect the parent, position, scale and
 * blocks of the result, or the warnings logged when setup refuses its input.
 */
#include "Main/TransitionBlocks/Scripts/TransitionSetup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Main/TransitionBlocks/Scripts/Blocks/TransitionBlock.h"
#include "engine/SortingLayer.h"
#include "engine/SpriteRenderer.h"
#include "shell/Main/TransitionBlocks/TransitionTestSupport.h"

using namespace transition_testing;
using engine::AnimationCurve;
using engine::Keyframe;
using engine::LogType;

namespace {

// The aspect and width are the inputs; the rest is expected output. Columns is the width after
// rounding to odd, height is the unrounded number of blocks needed, and rows is the odd whole
// number made from it.
struct SizingCase {
  float aspect;
  int width;
  int columns;
  float blockScale;
  float height;
  int rows;
};

}  // namespace

// An even number always moves up by one, also at zero and below: 0 becomes 1 and -2 becomes -1.
// Odd numbers stay as they are.
TEST(TransitionSizingTest, MakeOddRoundsEvenNumbersUp) {
  const std::vector<std::pair<int, int>> cases{{9, 9}, {10, 11}, {1, 1}, {0, 1}, {-2, -1}};
  for (const auto& [n, odd] : cases) EXPECT_EQ(TransitionSetup::MakeOdd(n), odd) << n;
}

TEST(TransitionSizingTest, GridIsSizedInSinglePrecisionFromTheCamera) {
  const std::vector<SizingCase> cases{
      {16.0f / 9.0f, 9, 9, 2.1728396f, 5.0624995f, 7},
      {4.0f / 3.0f, 9, 9, 1.6296296f, 6.7499995f, 7},
      {9.0f / 16.0f, 9, 9, 0.6875f, 16.0f, 17},
      {16.0f / 9.0f, 1, 1, 19.555557f, 0.5624999f, 1},
      {16.0f / 9.0f, 60, 61, 0.32058290f, 34.312496f, 35},
  };
  engine::Camera camera;  // read only: no engine needed
  camera.orthographic = true;
  camera.orthographicSize = 5.0f;
  for (const auto& c : cases) {
    camera.SetAspect(c.aspect);
    const int columns = TransitionSetup::MakeOdd(c.width);
    const float block = TransitionSetup::GetScaleOfTransitionBlock(columns, camera);
    EXPECT_EQ(columns, c.columns);
    EXPECT_FLOAT_EQ(block, c.blockScale) << c.aspect << " " << c.width;
    EXPECT_FLOAT_EQ(TransitionSetup::GetTransitionBlocksHeight(block, camera), c.height);
    EXPECT_EQ(TransitionSetup::GetNumberOfTransitionBlocksHeight(block, camera), c.rows);
  }
  camera.SetAspect(16.0f / 9.0f);
  const float block = TransitionSetup::GetScaleOfTransitionBlock(9, camera);
  // These compare exactly, where EXPECT_FLOAT_EQ above accepts a few units in the last place.
  // Doing the same steps in double precision could change the last digit, as in 5.0624995 against
  // 5.0625.
  EXPECT_EQ(block, 2.1728396f);
  EXPECT_EQ(TransitionSetup::GetTransitionBlocksHeight(block, camera), 5.0624995f);
  EXPECT_EQ(block * 9, 19.555557f);
  EXPECT_EQ(block * 7, 15.209877f);
}

// No key or one key never counts as an animation. Two keys count only when their values differ,
// and their tangents make no difference. Three keys count even when all their values are equal.
TEST(TransitionSizingTest, OnlyCurvesThatChangeAreUsed) {
  EXPECT_FALSE(TransitionSetup::CheckIfAnimationIsUsed(AnimationCurve()));
  EXPECT_FALSE(TransitionSetup::CheckIfAnimationIsUsed(AnimationCurve({Keyframe(0, 5)})));
  EXPECT_FALSE(TransitionSetup::CheckIfAnimationIsUsed(AnimationCurve({Keyframe(0, 1, 0, 3), Keyframe(1, 1, -3, 0)})));
  EXPECT_TRUE(TransitionSetup::CheckIfAnimationIsUsed(AnimationCurve({Keyframe(0, 0), Keyframe(1, 1)})));
  EXPECT_TRUE(
      TransitionSetup::CheckIfAnimationIsUsed(AnimationCurve({Keyframe(0, 1), Keyframe(0.5f, 1), Keyframe(1, 1)})));
}

// Runs SetUpTransition with fixed values for the transition type, colour and update skipping,
// which the tests look for on the blocks afterwards.
class TransitionSetupGridTest : public testing_support::EngineTest {
 protected:
  engine::Ref<engine::SceneObject> Build(engine::Camera* camera, int width = 9,
                                         engine::Ref<engine::SceneObject> block = {},
                                         engine::Ref<engine::SceneObject> orderer = {},
                                         engine::Ref<engine::Sprite> sprite = {}) {
    // An empty block or orderer means a working default here, so a test can break one of them and
    // keep the other valid. It also means that an empty template never reaches SetUpTransition
    // through this helper.
    if (!block) block = &TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
    if (!orderer) orderer = TransitionTemplates::CreateOrdererTemplate("AllAtOnce");
    auto& setup = engine::SceneObject::Create("Controller").AddComponent<TransitionSetup>();
    return setup.SetUpTransition(TransitionType::Out, width, 1.0f, sprite, engine::Color::Green(), block, orderer, 3,
                                 camera);
  }
};

TEST_F(TransitionSetupGridTest, OrthographicGridSitsPastTheNearPlaneWithPreparedBlocks) {
  // Two layers are set so that the check on the layer name can tell the last one from the first.
  engine::SortingLayer::SetLayers({"Background", "Top"});
  auto& camera = MakeCamera();
  auto grid = Build(&camera);
  ASSERT_TRUE(grid);
  auto order = grid->GetComponent<TransitionOrderBase>();
  EXPECT_EQ(order->Columns(), 9);
  EXPECT_EQ(order->Rows(), 7);
  EXPECT_EQ(grid->GetTransform().Parent(), &camera.GetTransform());
  // The camera stands at z = -10 with its near plane 0.3 ahead. The extra 0.00001 puts the grid
  // just beyond that plane, where it is not clipped.
  EXPECT_EQ(grid->GetTransform().Position(), (engine::Vector3{0, 0, -10 + 0.3f + 0.00001f}));
  EXPECT_EQ(grid->GetTransform().LocalScale(), engine::Vector3::One());
  auto block = order->BlockAt(0, 0);
  auto renderer = block->Owner().GetComponent<engine::SpriteRenderer>();
  EXPECT_EQ(renderer->SortingLayerName(), "Top");
  EXPECT_EQ(renderer->sortingOrder, 32767);
  EXPECT_TRUE(renderer->color.Equals(engine::Color::Green()));
  EXPECT_EQ(block->_skipEveryXBlockUpdates, 3);
  EXPECT_EQ(block->_transitionType, TransitionType::Out);
  // The ScaleIn template animates nothing but scale, so the other three flags must stay off.
  EXPECT_TRUE(block->_useScale);
  EXPECT_FALSE(block->_usePosition);
  EXPECT_FALSE(block->_useRotation);
  EXPECT_FALSE(block->_useAlpha);
  Step();
  // Counted only after a step has passed; the one child that remains is the grid itself.
  EXPECT_EQ(camera.GetTransform().ChildCount(), 1u);  // the prepared template is gone
  EXPECT_TRUE(log.OfType(LogType::Warning).empty());
}

TEST_F(TransitionSetupGridTest, SpriteIsTheGivenOneOrElseTheTemplatesOwn) {
  auto& camera = MakeCamera();
  auto own = engine::Sprite::Create("own", {0, 0, 32, 32});
  auto given = engine::Sprite::Create("given", {0, 0, 32, 32});
  auto& blockTemplate = TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::Fade, own);
  // Both grids come from the same block template. The first is checked after the second was built,
  // which also shows that passing a sprite for one grid leaves the other alone.
  auto kept = Build(&camera, 3, &blockTemplate);
  auto replaced = Build(&camera, 3, &blockTemplate, {}, given);
  auto rendererOf = [](const engine::Ref<engine::SceneObject>& grid) {
    return grid->GetComponent<TransitionOrderBase>()->BlockAt(0, 0)->Owner().GetComponent<engine::SpriteRenderer>();
  };
  EXPECT_EQ(rendererOf(kept)->sprite, own);
  EXPECT_EQ(rendererOf(replaced)->sprite, given);
}

TEST_F(TransitionSetupGridTest, PerspectiveGridIsScaledToThePaddedViewWidth) {
  auto& camera = MakeCamera(false);
  auto grid = Build(&camera);
  ASSERT_TRUE(grid);
  const float block = TransitionSetup::GetScaleOfTransitionBlock(9, camera);
  const double d = 0.3 + 0.00001;
  // At distance d the 60 degree view is about 0.346 high and 0.616 wide, or 0.677 with the tenth
  // of padding. Dividing by the unscaled grid width, nine blocks, gives the scale. Only x and y
  // shrink; z stays 1. The tolerance absorbs the gap between this double arithmetic and the stored
  // floats.
  const double expected = (2 * d * std::tan(60 * 0.5 * 0.017453292)) * (16.0 / 9.0) * 1.1 / (block * 9.0);
  const auto scale = grid->GetTransform().LocalScale();
  EXPECT_NEAR(scale.x, expected, 1e-6);
  EXPECT_EQ(scale.x, scale.y);
  EXPECT_EQ(scale.z, 1.0f);
}

TEST_F(TransitionSetupGridTest, BadTemplatesAndCamerasReportAndBuildNothing) {
  auto& camera = MakeCamera();
  auto& noBlock = engine::SceneObject::CreateTemplate("Plain");
  auto& noOrder = engine::SceneObject::CreateTemplate("No Order");
  auto& inactive = TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  DestroyImmediate(*inactive.GetComponent<engine::SpriteRenderer>());
  inactive.SetActive(false);  // its clone does not wake, so no renderer is added

  // A null block or orderer selects the default from Build, so each row breaks only what its name
  // says. A null camera is passed on as it is.
  struct Case {
    const char* name;
    engine::Camera* camera;
    int width;
    engine::SceneObject* block;
    engine::SceneObject* orderer;
    std::vector<std::string> warnings;
  };
  const std::string noBlockText =
      "The transition block prefab does not have a TransitionBlock component attached. Please add one.";
  const std::string noOrderText = "The transition orderer object does not have a transition orderer script attached";
  // The row with both faults expects two warnings from one call, so the orderer is still examined
  // after the block has failed. The width -3 is already odd and is therefore not changed by the
  // rounding.
  const std::vector<Case> cases{
      {"no block component", &camera, 9, &noBlock, nullptr, {noBlockText}},
      {"no order component", &camera, 9, nullptr, &noOrder, {noOrderText}},
      {"both", &camera, 9, &noBlock, &noOrder, {noBlockText, noOrderText}},
      {"no renderer",
       &camera,
       9,
       &inactive,
       nullptr,
       {"The transition block prefab does not have a SpriteRenderer attached. Please add one."}},
      {"no camera",
       nullptr,
       9,
       nullptr,
       nullptr,
       {"No camera to show the transition. Set the transition camera or mark a camera as the main camera."}},
      {"negative width",
       &camera,
       -3,
       nullptr,
       nullptr,
       {"The transition grid cannot be sized: it needs a width of at least 1 block (got -3) and a camera whose "
        "orthographic size and aspect are above 0."}},
  };
  for (const auto& c : cases) {
    // Each row compares the complete list of warnings, so entries from the row before must be
    // gone.
    log.entries.clear();
    EXPECT_FALSE(Build(c.camera, c.width, c.block, c.orderer)) << c.name;
    EXPECT_EQ(log.OfType(LogType::Warning), c.warnings) << c.name;
    EXPECT_TRUE(log.OfType(LogType::Exception).empty()) << c.name;
  }
  // A size of 0 would give blocks of scale 0, and the row count is found by dividing by that
  // scale, so setup has to stop before it.
  camera.orthographicSize = 0.0f;
  EXPECT_FALSE(Build(&camera));
}
