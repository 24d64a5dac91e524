#include "engine/Engine.h"

#include <algorithm>

#include "EngineState.h"
#include "Guarded.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/PreferenceStore.h"
#include "engine/java/JavaMessages.h"

namespace engine {
namespace {
Engine* current = nullptr;
}  // namespace

Clock& CurrentClock() { return Engine::Current().State().clock; }
AppState& CurrentApp() { return Engine::Current().State().app; }
ObjectStore& CurrentObjects() { return Engine::Current().State().objects; }
AssetStore& CurrentAssets() { return Engine::Current().State().assets; }
RoutineQueues& CurrentRoutines() { return Engine::Current().State().routineQueues; }
Scenes& CurrentScenes() { return Engine::Current().State().scenes; }
SortingLayerList& CurrentSortingLayers() { return Engine::Current().State().sortingLayers; }

namespace {
// The per-frame loops' test, inlined: it runs for every component several times a frame.
inline Component* Ticking(const Ref<Component>& ref) {
  Component* component = ref.Get();
  return component != nullptr && component->IsEnabled() && component->Owner().ActiveInHierarchy() ? component : nullptr;
}
}  // namespace

Engine::Engine(EngineConfig config) : state_(std::make_unique<EngineState>()) {
  auto& app = state_->app;
  app.config = std::move(config);
  const auto& root = app.config.appFolder;
  app.resourcesPath = root / "Resources";
  app.dataPath = root / "Data";
  app.persistentPath = root / "Persistent";
  app.streamingPath = root / "StreamingAssets";
  app.screenWidth = app.config.screenWidth;
  app.screenHeight = app.config.screenHeight;
  app.dpi = app.config.dpi;
  app.orientation = app.config.orientation;
  current = this;
  MainThread::Claim();
}

Engine::~Engine() {
  Shutdown();
  // Assets and templates go last, after every scene object that might refer to them.
  state_->routineQueues.Clear();
  state_->objects.objects.clear();
  state_->assets.Clear();
  state_->preferences.reset();
  // A subscriber made during the run (a loaded game's, say) is not called after it.
  EndLogSubscriptionsOf(state_->app.sessionId);
  if (current == this) current = nullptr;
  MainThread::Release();
}

Engine& Engine::Current() {
  if (current == nullptr) throw NullReferenceError("No engine is running.");
  return *current;
}

bool Engine::Exists() noexcept { return current != nullptr; }

const EngineConfig& Engine::Config() const noexcept { return state_->app.config; }

WorkerPool& Engine::Workers() noexcept { return state_->workers; }

Connection Engine::AddFixedTickHook(std::function<void()> hook) {
  return state_->fixedTickHooks.Connect(std::move(hook));
}

PreferenceStore& Engine::Preferences() {
  auto& s = *state_;
  if (!s.preferences) {
    std::filesystem::create_directories(s.app.persistentPath);
    s.preferences = std::make_unique<PreferenceStore>(s.app.persistentPath / "preferences.db");
  }
  return *s.preferences;
}

void Engine::Boot() {
  if (state_->scenes.buildScenes.empty()) throw Error("No scene in the build list to boot.");
  const ObjectStore::KeepingEnded keeping(state_->objects);
  state_->scenes.PerformSceneLoad(0);
}

void Engine::Step(float deltaSeconds) {
  auto& s = *state_;
  if (s.shutDown) return;
  auto& clock = s.clock;
  auto& objects = s.objects;
  auto& routines = s.routineQueues;
  const ObjectStore::KeepingEnded keeping(objects);
  if (s.scenes.pendingLoad) {
    const int index = *std::exchange(s.scenes.pendingLoad, std::nullopt);
    s.scenes.PerformSceneLoad(index);
  }

  const float unscaled = std::clamp(deltaSeconds, 0.0f, clock.maximumDeltaTime);
  const float scaled = unscaled * clock.timeScale;
  clock.unscaledDeltaTime = unscaled;
  clock.unscaledTime += unscaled;
  clock.deltaTime = scaled;
  clock.time += scaled;
  ++clock.frameCount;

  // 1. Fixed ticks owed by the accumulated time.
  clock.phase = FramePhase::Fixed;
  while (clock.fixedTime + clock.fixedDeltaTime <= clock.time + 1e-9) {
    clock.fixedTime += clock.fixedDeltaTime;
    ++clock.fixedTickCount;
    objects.RunPendingStarts();
    for (const auto& ref : objects.ActiveComponentsWith(Component::kFixedUpdate))
      if (Component* component = Ticking(ref)) Guarded([&] { component->FixedUpdate(); });
    routines.ResumeRoutines(FramePhase::Fixed);
    if (!s.fixedTickHooks.Empty()) Guarded([&] { s.fixedTickHooks.Emit(); });
  }

  // 2. Work from other threads, and messages from Java.
  clock.phase = FramePhase::Posted;
  MainThread::RunPosted();
  Log::DeliverQueued();
  java::DeliverQueuedMessages();

  // 3. Per-frame callbacks and the routines that wait on frames, time or conditions.
  clock.phase = FramePhase::Update;
  objects.RunPendingStarts();
  // Each list is fetched when its pass begins and never rebuilt during one.
  for (const auto& ref : objects.ActiveComponentsWith(Component::kUpdate))
    if (Component* component = Ticking(ref)) Guarded([&] { component->Update(); });
  routines.ResumeRoutines(FramePhase::Update);
  for (const auto& ref : objects.ActiveComponentsWith(Component::kLateUpdate))
    if (Component* component = Ticking(ref)) Guarded([&] { component->LateUpdate(); });

  // 4. End of frame, then deferred destruction.
  clock.phase = FramePhase::EndOfFrame;
  routines.ResumeRoutines(FramePhase::EndOfFrame);
  std::vector<DeferredDestroy> due;
  std::erase_if(objects.deferredDestroy, [&](DeferredDestroy& entry) {
    if (entry.at > clock.time + 1e-9) return false;
    due.push_back(std::move(entry));
    return true;
  });
  for (auto& entry : due)
    if (auto* object = entry.object.Get()) DestroyImmediate(*object);
  objects.CompactObjects();
  Input::EndFrame();
  clock.phase = FramePhase::Idle;
}

void Engine::Shutdown() {
  auto& s = *state_;
  if (s.shutDown) return;
  const auto components = s.objects.ActiveComponents();  // a copy: quit callbacks may create objects
  for (auto& component : components)
    if (component) Guarded([&] { component->OnApplicationQuit(); });
  s.shutDown = true;
  // Before any object goes: a job still running may read what it was given.
  s.workers.Stop();
  s.objects.DestroyRootsUnless([](const SceneObject&) { return false; });
  s.objects.CompactObjects();
}

}  // namespace engine
