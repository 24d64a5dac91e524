/*
 * Shows and hides the log console through the static ConsoleControl::ShowConsole and counts the
 * copies of its template in the scene. Repeated calls must change nothing and log nothing, so the
 * tests compare both the number of copies and the "open Log" and "close Log" lines. ShowConsole
 * needs a living control with a template assigned; the last test covers the cases where either is
 * absent.
 */
#include "Main/ConsoleControl.h"

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "engine/FindObjects.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"

namespace {

class ConsoleControlTest : public testing_support::EngineTest {
 protected:
  int Clones() {
    int count = 0;
    // The comparison adds 1 or 0. The template itself is named without "(Clone)" and is never
    // counted.
    for (const auto& object : engine::AllSceneObjects()) count += object->name == "ConsoleTemplate(Clone)";
    return count;
  }
  engine::SceneObject& MakeControl(bool withTemplate) {
    auto& object = engine::SceneObject::Create("control");
    auto& control = object.AddComponent<ConsoleControl>();
    if (withTemplate) {
      auto& templ = engine::SceneObject::CreateTemplate("ConsoleTemplate");
      templ.CreateChild("window");
      control.console = &templ;
    }
    return object;
  }
};

TEST_F(ConsoleControlTest, ShowMakesOneCopyThatSurvivesSceneLoadsAndHideRemovesItAtOnce) {
  MakeControl(true);
  // No frame has been stepped yet, so the control must be reachable as soon as the component is
  // added.
  ConsoleControl::ShowConsole(true);
  ConsoleControl::ShowConsole(true);
  EXPECT_EQ(Clones(), 1);
  EXPECT_THAT(log.OfType(engine::LogType::Log), testing::ElementsAre("open Log"));

  engine::SceneManager::LoadScene("Second");
  Step();
  EXPECT_EQ(Clones(), 1);
  EXPECT_TRUE(engine::SceneObject::Find("control"));  // the control is kept too

  ConsoleControl::ShowConsole(false);
  EXPECT_EQ(Clones(), 0);  // not at the end of the frame: now
  ConsoleControl::ShowConsole(false);
  EXPECT_THAT(log.OfType(engine::LogType::Log), testing::ElementsAre("open Log", "close Log"));

  ConsoleControl::ShowConsole(true);  // and again after hiding
  EXPECT_EQ(Clones(), 1);
}

TEST_F(ConsoleControlTest, NothingHappensWithoutAControlOrWithoutATemplate) {
  ConsoleControl::ShowConsole(true);  // the control of an earlier engine is gone
  ConsoleControl::ShowConsole(false);
  MakeControl(false);
  ConsoleControl::ShowConsole(true);
  EXPECT_EQ(Clones(), 0);
  EXPECT_TRUE(log.OfType(engine::LogType::Log).empty());
}

}  // namespace
