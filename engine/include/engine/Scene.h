// Scenes and the replacing scene load.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"
#include "engine/Signal.h"

namespace engine {

/// A loaded scene, by value. An invalid scene has handle 0.
struct TESSERA_ENGINE_API Scene {
  int handle = 0;
  std::string name;
  int buildIndex = -1;

  bool IsValid() const noexcept { return handle != 0; }
  friend bool operator==(const Scene& a, const Scene& b) noexcept { return a.handle == b.handle; }
};

enum class LoadSceneMode { Single, Additive };

/// Builds a scene's objects when the scene loads.
using SceneBuilder = std::function<void()>;

class TESSERA_ENGINE_API SceneManager {
 public:
  /// Appends a scene to the build list; its build index is its place in that list.
  static int AddToBuild(std::string name, SceneBuilder builder);
  /// Number of scenes in the build list.
  static int SceneCountInBuildSettings();
  /// Replaces the loaded scenes with the named one at the start of the next frame. An unknown
  /// name logs an error and changes nothing.
  static void LoadScene(std::string_view name);
  /// The same, by build index.
  static void LoadScene(int buildIndex);
  /// The scene new objects go into.
  static Scene GetActiveScene();
  /// The loaded scene of that name, or an invalid scene.
  static Scene GetSceneByName(std::string_view name);
  /// Fires after a scene's objects were created and woken, before they start.
  static Sink<const Scene&, LoadSceneMode> SceneLoaded();
};

}  // namespace engine
