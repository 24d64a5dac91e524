// What one engine instance holds; shared by the engine's own sources only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/App.h"
#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/PreferenceStore.h"
#include "engine/Routine.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Texture.h"
#include "engine/WorkerPool.h"

namespace engine {

enum class FramePhase { Idle, Fixed, Posted, Update, EndOfFrame };

inline constexpr int kPersistentSceneHandle = 1;
inline constexpr int kTemplateSceneHandle = -1;

/// The next engine's session number (Session.cpp).
std::uint64_t NextSessionId() noexcept;
/// Ends the log subscriptions made while that engine ran (Log.cpp).
void EndLogSubscriptionsOf(std::uint64_t session);

struct BuildScene {
  std::string name;
  SceneBuilder builder;
};

struct DeferredDestroy {
  Ref<Object> object;
  double at;  // scaled time
};

struct EngineState {
  EngineConfig config;
  std::filesystem::path resourcesPath, dataPath, persistentPath, streamingPath;

  // Clock.
  double time = 0, unscaledTime = 0, fixedTime = 0;
  float deltaTime = 0, unscaledDeltaTime = 0, fixedDeltaTime = 0.02f, timeScale = 1, maximumDeltaTime = 1.0f / 3;
  std::int64_t frameCount = 0, fixedTickCount = 0;
  FramePhase phase = FramePhase::Idle;

  // Objects and assets, in creation order. Destroyed entries become null until compaction.
  std::vector<std::unique_ptr<SceneObject>> objects;
  std::vector<std::unique_ptr<Object>> assets;

  /// Takes ownership of a new asset and hands back its handle.
  template <class T>
  Ref<T> AdoptAsset(std::unique_ptr<T> asset) {
    Ref<T> ref(asset.get());
    assets.push_back(std::move(asset));
    return ref;
  }
  /// The live assets of one type, in creation order.
  template <class T>
  std::vector<Ref<T>> LiveAssets() const {
    std::vector<Ref<T>> found;
    for (const auto& asset : assets)
      if (auto* typed = dynamic_cast<T*>(asset.get()); typed != nullptr && typed->IsAlive()) found.emplace_back(typed);
    return found;
  }
  std::vector<Ref<Component>> pendingStart;
  // Components that may get per-frame callbacks; any change to objects, components or activity
  // marks it stale, and it is rebuilt at the next phase that needs it, never during one.
  std::vector<Ref<Component>> activeComponents;
  std::vector<Ref<Component>> fixedUpdaters, updaters, lateUpdaters;  // the same, by callback
  bool componentsChanged = true;
  std::vector<DeferredDestroy> deferredDestroy;
  int deferWakeDepth = 0;
  std::vector<Ref<Component>> deferredWake;

  // Routines: owned here, and each suspended one is also filed in the queue of the phase that can
  // end its wait, so a pass touches only the routines it may resume. A queue holds plain
  // pointers; a filed routine stays in `routines` until its queue has let it go.
  std::vector<std::shared_ptr<detail::RoutineState>> routines;
  std::vector<detail::RoutineState*> fixedTickQueue, updateQueue, endOfFrameQueue, routineBatch;
  std::size_t finishedRoutines = 0;  // ended ones still in `routines`

  // Scenes.
  std::vector<BuildScene> buildScenes;
  std::vector<Scene> loadedScenes;
  int activeSceneHandle = 0;
  int nextSceneHandle = 2;
  std::optional<int> pendingLoad;
  Signal<const Scene&, LoadSceneMode> sceneLoaded;

  // Platform.
  int screenWidth = 0, screenHeight = 0;
  float dpi = 96;
  ScreenOrientation orientation = ScreenOrientation::AutoRotation;
  bool quitRequested = false;
  bool shutDown = false;
  std::uint64_t sessionId = NextSessionId();
  // Sorting layers in drawing order, bottom first: (id, name).
  std::vector<std::pair<int, std::string>> sortingLayers{{0, "Default"}};

  std::map<std::string, Ref<RawBytesAsset>, std::less<>> resourceCache;
  std::map<std::string, Ref<Texture2D>, std::less<>> textureCache;
  std::unique_ptr<PreferenceStore> preferences;
  Signal<> fixedTickHooks;
  WorkerPool workers;

  /// The live scene objects of the loaded scenes (templates not), in creation order: what
  /// AllSceneObjects lists, without a handle per object, for passes made every frame. Nothing may
  /// create or destroy objects while it is walked.
  class LiveObjects {
   public:
    using Slots = std::vector<std::unique_ptr<SceneObject>>;
    class Iterator {
     public:
      Iterator(Slots::const_iterator at, Slots::const_iterator end) : at_(at), end_(end) { Skip(); }
      SceneObject& operator*() const { return **at_; }
      Iterator& operator++() {
        ++at_;
        Skip();
        return *this;
      }
      bool operator!=(const Iterator& other) const { return at_ != other.at_; }

     private:
      void Skip() {
        while (at_ != end_ && !(*at_ && (*at_)->IsAlive() && !(*at_)->IsTemplate())) ++at_;
      }
      Slots::const_iterator at_, end_;
    };
    explicit LiveObjects(const Slots& slots) : slots_(slots) {}
    Iterator begin() const { return {slots_.begin(), slots_.end()}; }
    Iterator end() const { return {slots_.end(), slots_.end()}; }

   private:
    const Slots& slots_;
  };
  // A hand-written range: clang 14 cannot check libstdc++'s range adaptors.
  LiveObjects SceneObjects() const { return LiveObjects(objects); }

  // Operations shared by the engine's sources.
  /// A new root object in the given scene (a template when `isTemplate`).
  SceneObject& NewObject(std::string name, int sceneHandle, bool isTemplate);
  void Wake(Component& component);
  /// The disable callback, once per enable.
  void Disable(Component& component);
  /// Wakes the components whose waking waited until their whole tree existed.
  void WakeDeferred();
  void EnableCallbacks(SceneObject& object, bool becameActive);
  void DestroyObjectNow(SceneObject& object);
  void DestroyComponentNow(Component& component);
  void DestroyAssetNow(Object& asset);
  void RunPendingStarts();
  void PerformSceneLoad(int buildIndex);
  /// The components that may get callbacks this frame, rebuilt only after something changed.
  const std::vector<Ref<Component>>& ActiveComponents();
  /// The active components whose type overrides `callback` (a `Component::k...` bit).
  const std::vector<Ref<Component>>& ActiveComponentsWith(std::uint8_t callback);
  Scene SceneByHandle(int handle) const;
  void CompactObjects();

  // Routines (Routine.cpp).
  RoutineHandle StartRoutine(Component& owner, Routine routine, detail::RoutineState* waiter = nullptr);
  void ResumeRoutine(detail::RoutineState& routine);
  void ResumeRoutines(FramePhase phase);
  /// Files a suspended routine in the queue of the phase that can end its wait.
  void FileRoutine(detail::RoutineState& routine);
  /// Lets go of ended routines, once enough have ended to be worth a pass over the list.
  void CompactRoutines();
  void StopRoutine(const std::shared_ptr<detail::RoutineState>& routine);
  void StopRoutinesOf(Component& owner);
  void FinishRoutine(const std::shared_ptr<detail::RoutineState>& routine);
};

/// The current engine's state; raises a null-reference error when there is no engine.
EngineState& CurrentState();

/// Runs a component callback; an error escaping it is logged and the frame goes on.
template <class F>
void Guarded(F&& callback) {
  try {
    callback();
  } catch (...) {
    Log::Unhandled(std::current_exception());
  }
}

}  // namespace engine
