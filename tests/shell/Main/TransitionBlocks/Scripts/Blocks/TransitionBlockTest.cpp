#include "Main/TransitionBlocks/Scripts/Blocks/TransitionBlock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "engine/Random.h"
#include "engine/SceneObject.h"

using engine::AnimationCurve;
using engine::Vector3;

namespace {

constexpr float kSentinel = 123.0f;

class TransitionBlockTest : public testing_support::EngineTest {
 protected:
  /// A block with a recorded scale of 2 whose x scale shows the percent: x = 2 × percent.
  TransitionBlock& MakeBlock(TransitionType type, float animationTime = 1.0f, int skip = 1) {
    auto& object = engine::SceneObject::Create("Block");
    object.GetTransform().SetLocalScale({2, 2, 0});
    auto& block = object.AddComponent<TransitionBlock>();
    block._xScaleOverTime = AnimationCurve::Linear(0, 0, 1, 1);
    block._yScaleOverTime = AnimationCurve::Constant(0, 1, 1);
    block._transitionType = type;
    block._animationTime = animationTime;
    block._skipEveryXBlockUpdates = skip;
    block._usePosition = block._useRotation = block._useAlpha = false;
    Step(1, 0.02f);  // initialisation
    return block;
  }
  static float XScale(const TransitionBlock& block) { return block.GetTransform().LocalScale().x; }
  void Tick() { Step(1, 0.02f); }
};

TEST_F(TransitionBlockTest, InAndOutRunTheirCurvesBetweenTheirEndsExactly) {
  // The values a hot-loaded game passes for the direction.
  EXPECT_EQ(static_cast<int>(TransitionType::In), 0);
  EXPECT_EQ(static_cast<int>(TransitionType::Out), 1);
  auto& in = MakeBlock(TransitionType::In);
  auto& out = MakeBlock(TransitionType::Out);
  EXPECT_TRUE(in.Owner().GetComponent<engine::SpriteRenderer>());
  EXPECT_EQ(XScale(in), 2.0f);   // percent 1 from initialisation on
  EXPECT_EQ(XScale(out), 0.0f);  // percent 0
  in.StartTransition();
  out.StartTransition();
  float lastIn = XScale(in);
  for (int i = 0; i < 25; ++i) Tick();
  EXPECT_LT(XScale(in), lastIn);
  EXPECT_GT(XScale(out), 0.0f);
  EXPECT_LT(XScale(out), 2.0f);
  for (int i = 0; i < 30; ++i) Tick();
  EXPECT_EQ(XScale(in), 0.0f);
  EXPECT_EQ(XScale(out), 2.0f);
  EXPECT_EQ(out.GetTransform().LocalScale().z, 0.0f);
}

TEST_F(TransitionBlockTest, ZeroAnimationTimeAppliesTheEndStateAtOnce) {
  auto& block = MakeBlock(TransitionType::Out, 0.0f);
  block.StartTransition();
  EXPECT_EQ(XScale(block), 2.0f);
}

TEST_F(TransitionBlockTest, PositionRotationAndAlphaFollowTheirCurves) {
  auto& object = engine::SceneObject::Create("Block");
  object.GetTransform().SetLocalPosition({2, 3, 0});
  object.GetTransform().SetLocalScale({0.5f, 0.5f, 0});
  object.GetTransform().SetLocalEulerAngles({10, 20, 30});
  auto& block = object.AddComponent<TransitionBlock>();
  object.GetComponent<engine::SpriteRenderer>()->color = engine::Color::Red();
  block._useScale = false;
  block._xPositionOverTime = AnimationCurve::Constant(0, 1, 1.0f);
  block._yPositionOverTime = AnimationCurve::Constant(0, 1, -0.5f);
  block._rotationOverTime = AnimationCurve::Constant(0, 1, 0.5f);
  block._alphaOverTime = AnimationCurve::Linear(0, 0, 1, 0.5f);
  block._transitionType = TransitionType::In;
  Step(1, 0.02f);
  EXPECT_EQ(object.GetTransform().LocalPosition(), (Vector3{2.5f, 2.75f, 0}));
  EXPECT_EQ(object.GetTransform().LocalRotation(), engine::Quaternion::Euler(0, 0, 30 + 180));
  const auto& renderer = *object.GetComponent<engine::SpriteRenderer>();
  EXPECT_TRUE(renderer.color.Equals(engine::Color(1, 0, 0, 0.5f)));
}

TEST_F(TransitionBlockTest, AnUnchangedValueIsNotWrittenAgain) {
  auto& object = engine::SceneObject::Create("Block");
  auto& block = object.AddComponent<TransitionBlock>();
  block._useScale = block._usePosition = block._useRotation = false;
  block._alphaOverTime = AnimationCurve::Constant(0, 1, 0.5f);
  block._transitionType = TransitionType::In;
  Step(1, 0.02f);
  auto renderer = object.GetComponent<engine::SpriteRenderer>();
  EXPECT_EQ(renderer->color.a, 0.5f);
  renderer->color.a = 0.9f;  // a write of 0.5 would show
  block.StartTransition();
  block.StartTransition();  // a second routine computes the same values
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(renderer->color.a, 0.9f);
}

TEST_F(TransitionBlockTest, ThinningSkipsTicksFromItsRandomPhase) {
  // Passes 2 to 6 of the loop that update, for N = 2 and each start phase. Pass 1 runs at the
  // call with percent 0, which the block already shows, so it writes nothing either way.
  const std::vector<std::pair<int, std::vector<bool>>> phases{
      {1, {false, true, false, true, false}},
      {0, {true, false, true, false, true}},
  };
  for (const auto& [phase, expected] : phases) {
    std::uint32_t seed = 1;
    for (;; ++seed) {
      engine::Random::InitState(seed);
      if (engine::Random::Range(0, 2) == phase) break;
    }
    auto& block = MakeBlock(TransitionType::Out, 1.0f, 2);
    engine::Random::InitState(seed);
    block.GetTransform().SetLocalScale({kSentinel, 2, 0});
    block.StartTransition();
    std::vector<bool> updated;
    for (std::size_t pass = 0; pass < expected.size(); ++pass) {
      Tick();
      updated.push_back(XScale(block) != kSentinel);
      block.GetTransform().SetLocalScale({kSentinel, 2, 0});
    }
    EXPECT_EQ(updated, expected) << "phase " << phase;
    for (int i = 0; i < 60; ++i) Tick();
    EXPECT_EQ(XScale(block), 2.0f);  // the end state is exact however the ticks fell
  }
}

/// Starts a block's run from inside a fixed tick, as an orderer's routine does.
struct FixedTickStarter : engine::ComponentOf<FixedTickStarter> {
  TransitionBlock* block = nullptr;
  void FixedUpdate() override {
    if (block != nullptr) std::exchange(block, nullptr)->StartTransition();
  }
};

// One pass per fixed tick from the tick after the start, whether the run started between frames
// or inside a tick, and the end state in the tick the timer reaches the animation time.
TEST_F(TransitionBlockTest, ARunPassesOncePerFixedTickFromTheTickAfterItsStart) {
  auto& between = MakeBlock(TransitionType::Out, 0.1f);
  auto& inside = MakeBlock(TransitionType::Out, 0.1f);
  auto& starter = engine::SceneObject::Create("Starter").AddComponent<FixedTickStarter>();
  between.StartTransition();
  starter.block = &inside;
  std::vector<float> expected;  // x = 2 × timer / 0.1 after each tick, from the same float steps
  for (float timer = 0.0f; timer < 0.1f; timer += 0.02f) expected.push_back(2.0f * (timer / 0.1f));
  expected.push_back(2.0f);
  std::vector<float> seenBetween{XScale(between)}, seenInside;
  for (std::size_t tick = 1; tick < expected.size(); ++tick) {
    Tick();
    seenBetween.push_back(XScale(between));
    seenInside.push_back(XScale(inside));
  }
  Tick();
  seenInside.push_back(XScale(inside));
  EXPECT_EQ(seenBetween, expected);
  EXPECT_EQ(seenInside, expected);
}

// A run belongs to its block: destroying or deactivating the block ends it where it stands, while
// disabling the component does not; the other blocks' runs go on.
TEST_F(TransitionBlockTest, ARunEndsWithItsBlockButNotWithTheComponentDisabled) {
  auto& destroyed = MakeBlock(TransitionType::Out);
  auto& deactivated = MakeBlock(TransitionType::Out);
  auto& disabled = MakeBlock(TransitionType::Out);
  for (auto* block : {&destroyed, &deactivated, &disabled}) block->StartTransition();
  for (int i = 0; i < 10; ++i) Tick();
  engine::Destroy(destroyed.Owner());
  deactivated.Owner().SetActive(false);
  disabled.SetEnabled(false);
  const float frozen = XScale(deactivated);
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(XScale(deactivated), frozen);
  EXPECT_EQ(XScale(disabled), 2.0f);
  deactivated.Owner().SetActive(true);
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(XScale(deactivated), frozen) << "a stopped run does not come back";
}

}  // namespace
