#include "engine/Engine.h"

#include <algorithm>

#include "EngineState.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/PreferenceStore.h"
#include "engine/java/JavaMessages.h"

namespace engine {
namespace {
Engine* current = nullptr;
}  // namespace

EngineState& CurrentState() { return Engine::Current().State(); }

namespace {
// The per-frame loops' test, inlined: it runs for every component several times a frame.
inline Component* Ticking(const Ref<Component>& ref) {
  Component* component = ref.Get();
  return component != nullptr && component->IsEnabled() && component->Owner().ActiveInHierarchy() ? component : nullptr;
}
}  // namespace

Engine::Engine(EngineConfig config) : state_(std::make_unique<EngineState>()) {
  auto& s = *state_;
  s.config = std::move(config);
  const auto& root = s.config.appFolder;
  s.resourcesPath = root / "Resources";
  s.dataPath = root / "Data";
  s.persistentPath = root / "Persistent";
  s.streamingPath = root / "StreamingAssets";
  s.screenWidth = s.config.screenWidth;
  s.screenHeight = s.config.screenHeight;
  s.dpi = s.config.dpi;
  s.orientation = s.config.orientation;
  current = this;
  MainThread::Claim();
}

Engine::~Engine() {
  Shutdown();
  // Assets and templates go last, after every scene object that might refer to them.
  state_->fixedTickQueue.clear();
  state_->updateQueue.clear();
  state_->endOfFrameQueue.clear();
  state_->routines.clear();
  state_->objects.clear();
  state_->assets.clear();
  state_->preferences.reset();
  // A subscriber made during the run (a loaded game's, say) is not called after it.
  EndLogSubscriptionsOf(state_->sessionId);
  if (current == this) current = nullptr;
  MainThread::Release();
}

Engine& Engine::Current() {
  if (current == nullptr) throw NullReferenceError("No engine is running.");
  return *current;
}

bool Engine::Exists() noexcept { return current != nullptr; }

const EngineConfig& Engine::Config() const noexcept { return state_->config; }

WorkerPool& Engine::Workers() noexcept { return state_->workers; }

Connection Engine::AddFixedTickHook(std::function<void()> hook) {
  return state_->fixedTickHooks.Connect(std::move(hook));
}

PreferenceStore& Engine::Preferences() {
  auto& s = *state_;
  if (!s.preferences) {
    std::filesystem::create_directories(s.persistentPath);
    s.preferences = std::make_unique<PreferenceStore>(s.persistentPath / "preferences.db");
  }
  return *s.preferences;
}

void Engine::Boot() {
  if (state_->buildScenes.empty()) throw Error("No scene in the build list to boot.");
  state_->PerformSceneLoad(0);
}

void Engine::Step(float deltaSeconds) {
  auto& s = *state_;
  if (s.shutDown) return;
  if (s.pendingLoad) {
    const int index = *std::exchange(s.pendingLoad, std::nullopt);
    s.PerformSceneLoad(index);
  }

  const float unscaled = std::clamp(deltaSeconds, 0.0f, s.maximumDeltaTime);
  const float scaled = unscaled * s.timeScale;
  s.unscaledDeltaTime = unscaled;
  s.unscaledTime += unscaled;
  s.deltaTime = scaled;
  s.time += scaled;
  ++s.frameCount;

  // 1. Fixed ticks owed by the accumulated time.
  s.phase = FramePhase::Fixed;
  while (s.fixedTime + s.fixedDeltaTime <= s.time + 1e-9) {
    s.fixedTime += s.fixedDeltaTime;
    ++s.fixedTickCount;
    s.RunPendingStarts();
    for (const auto& ref : s.ActiveComponentsWith(Component::kFixedUpdate))
      if (Component* component = Ticking(ref)) Guarded([&] { component->FixedUpdate(); });
    s.ResumeRoutines(FramePhase::Fixed);
    if (!s.fixedTickHooks.Empty()) Guarded([&] { s.fixedTickHooks.Emit(); });
  }

  // 2. Work from other threads, and messages from Java.
  s.phase = FramePhase::Posted;
  MainThread::RunPosted();
  Log::DeliverQueued();
  java::DeliverQueuedMessages();

  // 3. Per-frame callbacks and the routines that wait on frames, time or conditions.
  s.phase = FramePhase::Update;
  s.RunPendingStarts();
  // Each list is fetched when its pass begins and never rebuilt during one.
  for (const auto& ref : s.ActiveComponentsWith(Component::kUpdate))
    if (Component* component = Ticking(ref)) Guarded([&] { component->Update(); });
  s.ResumeRoutines(FramePhase::Update);
  for (const auto& ref : s.ActiveComponentsWith(Component::kLateUpdate))
    if (Component* component = Ticking(ref)) Guarded([&] { component->LateUpdate(); });

  // 4. End of frame, then deferred destruction.
  s.phase = FramePhase::EndOfFrame;
  s.ResumeRoutines(FramePhase::EndOfFrame);
  std::vector<DeferredDestroy> due;
  std::erase_if(s.deferredDestroy, [&](DeferredDestroy& entry) {
    if (entry.at > s.time + 1e-9) return false;
    due.push_back(std::move(entry));
    return true;
  });
  for (auto& entry : due)
    if (auto* object = entry.object.Get()) DestroyImmediate(*object);
  s.CompactObjects();
  Input::EndFrame();
  s.phase = FramePhase::Idle;
}

void Engine::Shutdown() {
  auto& s = *state_;
  if (s.shutDown) return;
  const auto components = s.ActiveComponents();  // a copy: quit callbacks may create objects
  for (auto& component : components)
    if (component) Guarded([&] { component->OnApplicationQuit(); });
  s.shutDown = true;
  // Before any object goes: a job still running may read what it was given.
  s.workers.Stop();
  // By index: a destroy callback may create objects.
  for (std::size_t i = 0; i < s.objects.size(); ++i) {
    SceneObject* object = s.objects[i].get();
    if (object && object->IsAlive() && object->GetTransform().Parent() == nullptr) s.DestroyObjectNow(*object);
  }
  s.CompactObjects();
}

}  // namespace engine
