/*
 * Drives the transition controller through simulated engine time and checks when it is busy, when
 * its grid exists and when scenes change. The fixture supplies a camera, a block prefab and an
 * order prefab; tests then request a covering, an uncovering or a scene change and step until the
 * expected state is reached. A covering leaves the controller busy, and an uncovering is what
 * makes it idle again, even when its setup fails. Several tests depend on that sequence and on the
 * roughly two seconds that each half takes.
 */
#include "Main/TransitionBlocks/Scripts/Transitioner.h"

#include <gtest/gtest.h>

#include "Main/TransitionBlocks/Demo/YourGameLogic.h"
#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "shell/Main/TransitionBlocks/TransitionTestSupport.h"

using namespace transition_testing;
using engine::LogType;
using engine::SceneManager;

namespace {

class TransitionerTest : public testing_support::EngineTest {
 protected:
  // The prefabs are assigned before a transition is requested, since the grid is built from them
  // at that moment. Tests that need another order or width replace these values first.
  void SetUp() override {
    EngineTest::SetUp();
    MakeCamera();
    auto& object = engine::SceneObject::Create("Transitioner");
    transitioner = &object.AddComponent<Transitioner>();
    transitioner->_transitionBlockPrefab =
        &TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
    transitioner->_transitionOrderPrefab = TransitionTemplates::CreateOrdererTemplate("AllAtOnce");
  }
  /// Steps at 50 frames per second until `done` holds; returns the engine seconds it took.
  template <class F>
  float RunUntil(F done, float limit = 10.0f) {
    // The condition is tested before each step, so one that already holds returns 0. Reaching the
    // limit isn't reported: the result is then about 10 seconds, outside the ranges the callers
    // accept.
    const float start = engine::Time::CurrentTime();
    while (!done() && engine::Time::CurrentTime() - start < limit) Step(1, 0.02f);
    return engine::Time::CurrentTime() - start;
  }
  void Run(float seconds) {
    // A condition that never holds turns the limit into a plain duration, overshot by at most
    // about one step of 0.02 seconds.
    RunUntil([] { return false; }, seconds);
  }
  std::string ActiveScene() const { return SceneManager::GetActiveScene().name; }

  // Tests as false once the component is destroyed, which is how the tests tell whether the
  // controller survived.
  engine::Ref<Transitioner> transitioner;
};

TEST_F(TransitionerTest, DefaultCoveringBuildsNineBySevenAndLoadsTheSceneAfterAboutTwoSeconds) {
  EXPECT_EQ(Transitioner::Instance(), transitioner);
  transitioner->TransitionToScene("Second", false);
  auto grid = transitioner->TransitionOrdererObject();
  ASSERT_TRUE(grid);
  auto order = grid->GetComponent<TransitionOrderBase>();
  EXPECT_EQ(order->Columns(), 9);
  EXPECT_EQ(order->Rows(), 7);
  const float took = RunUntil([&] { return ActiveScene() == "Second"; });
  EXPECT_NEAR(took, 2.0f, 0.1f);
  EXPECT_TRUE(transitioner);  // kept across the load
  // The scene change comes in the middle of a transition, so the controller is still busy right
  // after it.
  EXPECT_FALSE(transitioner->CanTransition());
  EXPECT_TRUE(log.entries.empty());
}

// The requested width of 58 becomes 59 columns. A view twice as high as it is wide then needs at
// least 59 * 2 = 118 rows of square blocks, and the grid has 119.
TEST_F(TransitionerTest, AWideCoveringOnAPortraitViewLeavesNoHole) {
  engine::Camera::Main()->SetAspect(1.0f / 2.0f);  // a tall phone held upright
  transitioner->_widthOfTransitionInBlocks = 58;
  transitioner->_transitionOrderPrefab = TransitionTemplates::CreateOrdererTemplate("Lines");  // a group per block
  transitioner->TransitionOutWithoutChangingScene();
  auto order = transitioner->TransitionOrdererObject()->GetComponent<TransitionOrderBase>();
  ASSERT_EQ(order->Columns(), 59);
  ASSERT_EQ(order->Rows(), 119);
  Run(3.0f);  // the covering and its last block's animation
  // Counts blocks that have not grown to their full scale. Such a block was never started or
  // didn't finish its animation, and would show as a hole in the covering.
  int unscaled = 0;
  for (int y = 0; y < order->Rows(); ++y)
    for (int x = 0; x < order->Columns(); ++x)
      if (order->BlockAt(x, y)->GetTransform().LocalScale().x != order->BlockScale()) ++unscaled;
  EXPECT_EQ(unscaled, 0);
  EXPECT_TRUE(order->QueuedGroups().empty());
}

// The second argument decides what a busy controller does with a request: false discards it, true
// keeps it until the controller is idle.
TEST_F(TransitionerTest, BusyRequestsAreDroppedOrWaitForTheNextIdle) {
  transitioner->TransitionOutWithoutChangingScene();
  transitioner->TransitionToScene("Second", false);  // dropped
  Run(3.0f);
  EXPECT_EQ(ActiveScene(), "Boot");
  transitioner->TransitionToScene(1, true);  // waits
  Run(3.0f);
  EXPECT_EQ(ActiveScene(), "Boot");
  transitioner->TransitionInWithoutChangingScene();
  const float took = RunUntil([&] { return ActiveScene() == "Second"; });
  // About 2 seconds for the uncovering that frees the controller, plus 2 for the covering that
  // must finish before the scene is loaded.
  EXPECT_NEAR(took, 4.0f, 0.2f);  // the uncovering, then a whole covering
}

// With the automatic uncovering switched off, the grid stays in place well beyond the usual 2
// seconds until FinishTransition is called. The second uncovering runs through without that call,
// although the setting is unchanged.
TEST_F(TransitionerTest, HeldUncoveringWaitsForFinishTransitionOnlyTheFirstTime) {
  transitioner->_automaticallyTransitionIn = false;
  transitioner->TransitionInWithoutChangingScene();
  Run(5.0f);
  EXPECT_FALSE(transitioner->CanTransition());
  EXPECT_TRUE(transitioner->TransitionOrdererObject());
  transitioner->FinishTransition();
  EXPECT_NEAR(RunUntil([&] { return transitioner->CanTransition(); }), 2.0f, 0.1f);
  EXPECT_FALSE(transitioner->TransitionOrdererObject());
  transitioner->TransitionInWithoutChangingScene();
  EXPECT_NEAR(RunUntil([&] { return transitioner->CanTransition(); }), 2.0f, 0.1f);
}

TEST_F(TransitionerTest, ASecondControllerInALaterSceneDestroysItself) {
  // Filled in while the scene is being built and captured by reference, so it has to outlive the
  // load. It turns false when the object it refers to is destroyed.
  engine::Ref<engine::SceneObject> second;
  SceneManager::AddToBuild("Third", [&] {
    auto& object = engine::SceneObject::Create("Another Transitioner");
    object.AddComponent<Transitioner>();
    second = &object;
  });
  Step();
  SceneManager::LoadScene("Third");
  Step();
  EXPECT_FALSE(second);
  EXPECT_EQ(Transitioner::Instance(), transitioner);
}

// A covering that can't be set up still leaves the controller busy, so the later scene request is
// dropped and the scene stays the same. Only one further step is given to the failed uncovering
// before the controller must be idle.
TEST_F(TransitionerTest, FailedSetupLogsInOrderAndStaysStuckUntilAnUncovering) {
  transitioner->_transitionOrderPrefab = &engine::SceneObject::CreateTemplate("No Order");
  transitioner->TransitionOutWithoutChangingScene();
  EXPECT_EQ(log.Conditions(),
            (std::vector<std::string>{
                "The transition orderer object does not have a transition orderer script attached",
                "Unable to set up the transitioner. Make sure all the inspector values are set and that the blocks "
                "and orderer are not null or empty.",
                "Unable to set up transition properly please fix any warnings"}));
  EXPECT_EQ(log.entries[2].type, LogType::Error);
  EXPECT_FALSE(transitioner->TransitionOrdererObject());
  EXPECT_FALSE(transitioner->CanTransition());
  transitioner->TransitionToScene("Second", false);
  Run(1.0f);
  EXPECT_EQ(ActiveScene(), "Boot");
  transitioner->TransitionInWithoutChangingScene();  // fails too, and still frees the controller
  Step(1, 0.02f);
  EXPECT_TRUE(transitioner->CanTransition());

  // Cleared so that index 0 below is the first message of the next attempt.
  log.entries.clear();
  transitioner->_transitionBlockPrefab = {};
  transitioner->TransitionOutWithoutChangingScene();
  EXPECT_EQ(log.Conditions()[0],
            "A transition block prefab hasn't been added to the transitioner. Please add one in the inspector.");
  // The block prefab is put back so that the missing order is the problem being reported.
  transitioner->_transitionBlockPrefab = &engine::SceneObject::CreateTemplate("Block");
  transitioner->_transitionOrderPrefab = {};
  log.entries.clear();
  transitioner->TransitionInWithoutChangingScene();
  EXPECT_EQ(log.Conditions()[0],
            "A transition block order hasn't been added to the transitioner. Please add one in the inspector.");
}

TEST_F(TransitionerTest, ADestroyedCameraEndsTheGridButNotTheController) {
  transitioner->TransitionOutWithoutChangingScene();
  // Half a second is well inside the two-second covering, so the camera disappears while the grid
  // is in use.
  Run(0.5f);
  engine::DestroyImmediate(engine::Camera::Main()->Owner());
  Run(2.0f);
  EXPECT_FALSE(transitioner->TransitionOrdererObject());
  EXPECT_FALSE(transitioner->CanTransition());
  // No camera left at all: the uncovering cannot be set up, and still frees the controller.
  transitioner->TransitionInWithoutChangingScene();
  Step(1, 0.02f);
  // A single error, from the uncovering. Losing the camera during the covering ended the grid
  // without logging one.
  EXPECT_EQ(log.OfType(LogType::Error),
            (std::vector<std::string>{"Unable to set up transition properly please fix any warnings"}));
  EXPECT_TRUE(transitioner->CanTransition());
  EXPECT_TRUE(log.OfType(LogType::Exception).empty());
}

TEST_F(TransitionerTest, InstanceReportsAMissingController) {
  // Removes the fixture's own controller, so the lookup has none to find and must return an empty
  // reference along with the error.
  engine::DestroyImmediate(transitioner->Owner());
  EXPECT_FALSE(Transitioner::Instance());
  EXPECT_EQ(
      log.OfType(LogType::Error),
      (std::vector<std::string>{"No Transitioner was found in this scene. Make sure you place one in the scene."}));
}

// G covers, H uncovers, and T covers and then loads levelToLoad. Input is shared state, so it is
// reset at the start and after each press, which keeps one key from acting again in later steps.
TEST_F(TransitionerTest, DemoKeysDriveTheController) {
  engine::Input::Reset();
  auto& logic = engine::SceneObject::Create("Logic").AddComponent<YourGameLogic>();
  logic.levelToLoad = "Second";
  engine::Input::PressKey(engine::KeyCode::G);
  engine::Input::PressKey(engine::KeyCode::H);  // only the first key pressed acts
  Step(1, 0.02f);
  EXPECT_FALSE(transitioner->CanTransition());
  engine::Input::Reset();
  // Longer than the covering's 2 seconds, so that H meets a finished covering.
  Run(2.5f);
  engine::Input::PressKey(engine::KeyCode::H);
  Step(1, 0.02f);
  engine::Input::Reset();
  EXPECT_NEAR(RunUntil([&] { return transitioner->CanTransition(); }), 2.0f, 0.1f);
  engine::Input::PressKey(engine::KeyCode::T);  // covers, then loads the level
  Step(1, 0.02f);
  engine::Input::Reset();
  EXPECT_FALSE(transitioner->CanTransition());
}

}  // namespace
