/*
 * Keeps the list of buildable scenes and carries out the switch from one to the next. A load
 * request only records a build index, so a later valid request replaces an earlier one still
 * pending. The switch itself destroys the old objects, makes the new scene active, runs its
 * builder, wakes what was built and then tells the listeners.
 */
#include "engine/Scene.h"

#include "ObjectStore.h"
#include "Scenes.h"
#include "engine/Log.h"

namespace engine {

// The index returned is the position in the list: the first scene added gets 0.
int SceneManager::AddToBuild(std::string name, SceneBuilder builder) {
  auto& s = CurrentScenes();
  s.buildScenes.push_back({std::move(name), std::move(builder)});
  return static_cast<int>(s.buildScenes.size()) - 1;
}

int SceneManager::SceneCountInBuildSettings() { return static_cast<int>(CurrentScenes().buildScenes.size()); }

// If two scenes share a name, the one added first is loaded. An unknown name leaves an earlier
// pending request in place.
void SceneManager::LoadScene(std::string_view name) {
  auto& s = CurrentScenes();
  for (std::size_t i = 0; i < s.buildScenes.size(); ++i) {
    if (s.buildScenes[i].name == name) {
      s.pendingLoad = static_cast<int>(i);
      return;
    }
  }
  Log::Error("Scene '" + std::string(name) + "' couldn't be loaded because it has not been added to the build list.");
}

void SceneManager::LoadScene(int buildIndex) {
  auto& s = CurrentScenes();
  if (buildIndex < 0 || buildIndex >= static_cast<int>(s.buildScenes.size())) {
    Log::Error("Cannot load scene: invalid build index " + std::to_string(buildIndex) + ".");
    return;
  }
  s.pendingLoad = buildIndex;
}

Scene SceneManager::GetActiveScene() { return CurrentScenes().SceneByHandle(CurrentScenes().activeSceneHandle); }

Scene SceneManager::GetSceneByName(std::string_view name) {
  for (const auto& scene : CurrentScenes().loadedScenes)
    if (scene.name == name) return scene;
  return {};
}

Sink<const Scene&, LoadSceneMode> SceneManager::SceneLoaded() { return CurrentScenes().sceneLoaded.GetSink(); }

Scene Scenes::SceneByHandle(int handle) const {
  // The persistent scene is made up on the spot, with build index -1 because no builder stands
  // behind it.
  if (handle == kPersistentSceneHandle) return Scene{kPersistentSceneHandle, "DontDestroyOnLoad", -1};
  for (const auto& scene : loadedScenes)
    if (scene.handle == handle) return scene;
  return {};
}

// `buildIndex` is used unchecked here; LoadScene has tested the range before storing it.
void Scenes::PerformSceneLoad(int buildIndex) {
  // Every object not kept across loads goes, roots first (children go with them).
  objects.DestroyRootsUnless(
      [](const SceneObject& object) { return object.sceneHandle_ == kPersistentSceneHandle || object.isTemplate_; });
  objects.CompactObjects();

  // Each load takes a fresh handle, so reloading the same build index still gives a different
  // scene.
  const Scene scene{nextSceneHandle++, buildScenes[buildIndex].name, buildIndex};
  loadedScenes = {scene};
  // Set before the builder runs, since SceneObject::Create files new objects under the active
  // handle.
  activeSceneHandle = scene.handle;

  // The scene's objects wake after all of them exist, so builders can set fields first.
  ++objects.deferWakeDepth;
  // A builder that throws is logged and the load goes on: the depth is still lowered, and the
  // objects made so far wake.
  try {
    if (buildScenes[buildIndex].builder) buildScenes[buildIndex].builder();
  } catch (...) {
    Log::Unhandled(std::current_exception());
  }
  --objects.deferWakeDepth;
  objects.WakeDeferred();
  sceneLoaded.Emit(scene, LoadSceneMode::Single);
}

}  // namespace engine
