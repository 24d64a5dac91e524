// The scenes one engine can load, the one loaded, and the load asked for next.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/Scene.h"
#include "engine/Signal.h"

namespace engine {

struct ObjectStore;

inline constexpr int kPersistentSceneHandle = 1;
inline constexpr int kTemplateSceneHandle = -1;

struct BuildScene {
  std::string name;
  SceneBuilder builder;
};

struct Scenes {
  explicit Scenes(ObjectStore& objects) : objects(objects) {}

  /// What a load destroys and builds in.
  ObjectStore& objects;
  std::vector<BuildScene> buildScenes;
  std::vector<Scene> loadedScenes;
  int activeSceneHandle = 0;
  int nextSceneHandle = 2;
  std::optional<int> pendingLoad;
  Signal<const Scene&, LoadSceneMode> sceneLoaded;

  Scene SceneByHandle(int handle) const;
  void PerformSceneLoad(int buildIndex);
};

/// The current engine's scenes; raises a null-reference error when there is no engine.
Scenes& CurrentScenes();

}  // namespace engine
