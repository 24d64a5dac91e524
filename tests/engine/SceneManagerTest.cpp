/*
 * Checks scene loading on a bare engine with two registered scenes, each filled by a builder
 * function. Boot brings up the first scene, while LoadScene only makes a request that the next
 * Step carries out. The tests follow objects through Ref across these loads to see which are
 * destroyed and which persist, and count logged errors for scenes that do not exist.
 */
#include "engine/Scene.h"

#include <gmock/gmock.h>

#include "EngineFixture.h"
#include "engine/SceneObject.h"

using namespace engine;
using testing::ElementsAre;
using testing_support::TempDir;

namespace {

struct Marker : ComponentOf<Marker> {
  int value = 0;
  // Starts at -1 to tell an Awake that did not run from one that ran too early and saw 0.
  int seenInAwake = -1;
  void Awake() override { seenInAwake = value; }
};

class SceneManagerTest : public testing::Test {
 protected:
  // The order of registration sets the build index: Boot is 0 and Game is 1.
  SceneManagerTest() : engine_(Config()) {
    SceneManager::AddToBuild("Boot", [] { SceneObject::Create("boot object"); });
    SceneManager::AddToBuild("Game", [] {
      auto& object = SceneObject::Create("game object");
      object.AddComponent<Marker>().value = 42;  // a builder sets fields before the scene wakes
    });
  }
  engine::EngineConfig Config() {
    engine::EngineConfig config;
    config.appFolder = dir.Path();
    return config;
  }
  // Must be declared before engine_: members are built in this order, and Config reads the
  // folder's path while engine_ is being built.
  TempDir dir;
  testing_support::LogRecorder log;
  Engine engine_;
};

TEST_F(SceneManagerTest, LoadingReplacesTheSceneAndKeepsPersistentObjects) {
  std::vector<std::string> loaded;
  auto connection = SceneManager::SceneLoaded().Connect([&](const Scene& scene, LoadSceneMode) {
    loaded.push_back(scene.name + "#" + std::to_string(scene.buildIndex));
  });
  engine_.Boot();
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Boot");
  // Turns false once the object is destroyed, so it can be tested after the load.
  Ref<SceneObject> bootObject = SceneObject::Find("boot object");
  ASSERT_TRUE(bootObject);
  auto& keeper = SceneObject::Create("keeper");
  keeper.CreateChild("kept child");
  DontDestroyOnLoad(keeper);
  EXPECT_EQ(keeper.GetScene().name, "DontDestroyOnLoad");

  SceneManager::LoadScene("Game");
  EXPECT_TRUE(bootObject) << "the load happens at the next frame";
  engine_.Step(0.1f);
  EXPECT_FALSE(bootObject);
  EXPECT_TRUE(SceneObject::Find("keeper"));
  EXPECT_TRUE(SceneObject::Find("kept child"));
  Ref<SceneObject> gameObject = SceneObject::Find("game object");
  ASSERT_TRUE(gameObject);
  EXPECT_EQ(gameObject->GetComponent<Marker>()->seenInAwake, 42);
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 1);

  SceneManager::LoadScene(0);
  engine_.Step(0.1f);
  EXPECT_FALSE(gameObject);
  EXPECT_THAT(loaded, ElementsAre("Boot#0", "Game#1", "Boot#0"));
}

TEST_F(SceneManagerTest, UnknownScenesAreRefusedWithAnError) {
  engine_.Boot();
  SceneManager::LoadScene("Nowhere");
  // Out of range, as only indices 0 and 1 are registered.
  SceneManager::LoadScene(7);
  engine_.Step(0.1f);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Boot");
  EXPECT_EQ(log.OfType(LogType::Error).size(), 2u);
  EXPECT_FALSE(SceneManager::GetSceneByName("Nowhere").IsValid());
  EXPECT_TRUE(SceneManager::GetSceneByName("Boot").IsValid());
}

}  // namespace
