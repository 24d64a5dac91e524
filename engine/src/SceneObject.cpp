/*
 * Owns the life cycle of scene objects and their components: creation, activation, cloning and
 * destruction. Activation is cached per object and pushed down the tree; a change of it, or of a
 * component's enabled flag, leads to Wake or Disable, which run the callbacks. Awake and OnEnable
 * run at once unless waking is deferred, while Start waits in a queue for RunPendingStarts.
 * Changes that affect who gets frame callbacks set componentsChanged, and ActiveComponents
 * rebuilds its lists when it next sees that flag.
 */
#include "engine/SceneObject.h"

#include <algorithm>
#include <atomic>

#include "EngineState.h"
#include "engine/Asset.h"
#include "engine/Log.h"

namespace engine {

// ---- Object --------------------------------------------------------------------------------

namespace {
std::int64_t NextInstanceId() {
  static std::atomic<std::int64_t> next{1};
  // Relaxed order is enough: ids need to be unique, not to order other memory.
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

Object::Object() : life_(std::make_shared<detail::Life>()), id_(NextInstanceId()) {}
// A copy is an object of its own, with a fresh id and life flag, so destroying either leaves the
// other's flag alone.
Object::Object(const Object&) : Object() {}
// The flag is held by shared pointer, so it can still be read after the object's memory has gone.
Object::~Object() { life_->alive = false; }

// ---- Component -----------------------------------------------------------------------------

Component::~Component() = default;

Transform& Component::GetTransform() const { return owner_->GetTransform(); }
const std::string& Component::Name() const { return owner_->name; }

bool Component::IsActiveAndEnabled() const {
  return enabled_ && owner_ != nullptr && owner_->ActiveInHierarchy() && IsAlive();
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // On an inactive object only the flag changes; EnableCallbacks acts on it when the object
  // becomes active.
  if (owner_ == nullptr || !owner_->ActiveInHierarchy()) return;
  auto& s = CurrentState();
  s.componentsChanged = true;
  if (enabled) {
    s.Wake(*this);
  } else {
    // Disabling a component leaves its routines running; deactivating its object stops them.
    s.Disable(*this);
  }
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return CurrentState().StartRoutine(*this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& routine) {
  if (routine.state_) CurrentState().StopRoutine(routine.state_);
}

void Component::StopAllRoutines() { CurrentState().StopRoutinesOf(*this); }

// ---- SceneObject ---------------------------------------------------------------------------

SceneObject::SceneObject(std::string objectName)
    : name(std::move(objectName)), transform_(std::make_unique<Transform>()) {
  transform_->owner_ = this;
  // The transform is kept outside components_, so the wake and start passes do not visit it. The
  // flags also keep a SetEnabled call on it from running Awake or queueing Start.
  transform_->awoken_ = transform_->started_ = true;
}

SceneObject::~SceneObject() {
  MarkDestroyed();
  for (auto& component : components_) component.reset();
  transform_.reset();
}

SceneObject& EngineState::NewObject(std::string name, int sceneHandle, bool isTemplate) {
  // The list holds pointers, so the returned reference stays good when the array grows.
  objects.push_back(std::unique_ptr<SceneObject>(new SceneObject(std::move(name))));
  SceneObject& object = *objects.back();
  object.sceneHandle_ = sceneHandle;
  object.isTemplate_ = isTemplate;
  object.RefreshActiveInHierarchy();
  return object;
}

SceneObject& SceneObject::Create(std::string name) {
  auto& s = CurrentState();
  return s.NewObject(std::move(name), s.activeSceneHandle, false);
}

SceneObject& SceneObject::CreateTemplate(std::string name) {
  return CurrentState().NewObject(std::move(name), kTemplateSceneHandle, true);
}

SceneObject& SceneObject::CreateChild(std::string childName) {
  // The child takes its parent's scene and template mark, so a template's whole subtree stays
  // inert.
  auto& child = CurrentState().NewObject(std::move(childName), sceneHandle_, isTemplate_);
  child.transform_->SetParent(transform_.get(), false);
  return child;
}

// Gives the first match in list order. Inactive objects are passed over, and so are templates,
// which never count as active.
Ref<SceneObject> SceneObject::Find(std::string_view wanted) {
  for (auto& object : CurrentState().objects)
    if (object && object->IsAlive() && object->name == wanted && object->ActiveInHierarchy())
      return Ref<SceneObject>(object.get());
  return {};
}

void SceneObject::RefreshActiveInHierarchy() noexcept {
  const Transform* parent = transform_->Parent();
  // Reads the parent's cached flag, so the parent must be refreshed before its children; the
  // recursion below keeps that order.
  activeInHierarchy_ =
      !isTemplate_ && !destroying_ && activeSelf_ && (parent == nullptr || parent->Owner().activeInHierarchy_);
  for (Transform* child : transform_->Children()) child->Owner().RefreshActiveInHierarchy();
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  const bool wasActive = ActiveInHierarchy();
  activeSelf_ = active;
  RefreshActiveInHierarchy();
  const bool nowActive = ActiveInHierarchy();
  // Under an inactive parent activeSelf_ flips but the effective state stays false, so no
  // callbacks are due.
  if (wasActive == nowActive) return;
  auto& s = CurrentState();
  s.componentsChanged = true;
  s.EnableCallbacks(*this, nowActive);
}

Scene SceneObject::GetScene() const { return CurrentState().SceneByHandle(sceneHandle_); }

void SceneObject::Attach(std::unique_ptr<Component> component) {
  component->owner_ = this;
  // Moving the pointer does not move the component, so this reference holds after the push.
  Component& added = *component;
  components_.push_back(std::move(component));
  if (ActiveInHierarchy()) CurrentState().Wake(added);
}

// ---- Engine state: objects -----------------------------------------------------------------

void EngineState::Wake(Component& component) {
  // Deferred components are only queued; WakeDeferred brings them back here.
  if (deferWakeDepth > 0) {
    deferredWake.emplace_back(&component);
    return;
  }
  if (!component.awoken_) {
    // Set before the call, so a nested Wake from inside Awake does not run it twice.
    component.awoken_ = true;
    Guarded([&] { component.Awake(); });
  }
  // A disabled component on an active object gets Awake but stops here. The state is read after
  // Awake, which may have changed it, and enableCalled_ prevents a second OnEnable.
  if (!component.IsAlive() || !component.IsActiveAndEnabled() || component.enableCalled_) return;
  component.enableCalled_ = true;
  Guarded([&] { component.OnEnable(); });
  // Toggling before the first Start can queue a component twice; RunPendingStarts skips the second
  // entry by started_.
  if (!component.started_) pendingStart.emplace_back(&component);
}

void EngineState::Disable(Component& component) {
  // Pairs each OnDisable with an earlier OnEnable, so destroying a component that is already
  // disabled does not repeat it.
  if (!component.enableCalled_) return;
  component.enableCalled_ = false;
  Guarded([&] { component.OnDisable(); });
}

void EngineState::WakeDeferred() {
  // Taken out first, so components deferred by these callbacks land in a fresh list instead of the
  // one being walked.
  auto wake = std::move(deferredWake);
  deferredWake.clear();
  for (auto& component : wake)
    if (component && component->Owner().ActiveInHierarchy()) Wake(*component);
}

void EngineState::EnableCallbacks(SceneObject& object, bool becameActive) {
  // The object's own components first, then each child that follows its parent's state.
  std::vector<Ref<Component>> components;
  // Works on handles rather than on components_, because a callback may add or remove components;
  // removed ones then read as none.
  for (auto& component : object.components_) components.emplace_back(component.get());
  for (auto& component : components) {
    if (!component) continue;
    if (becameActive) {
      Wake(*component);
    } else {
      // Routines stop before OnDisable runs.
      StopRoutinesOf(*component);
      Disable(*component);
    }
  }
  const std::vector<Transform*> children = object.transform_->Children();
  // A child switched off by itself was inactive before and stays so, and its subtree with it.
  for (Transform* child : children)
    if (child->Owner().activeSelf_) EnableCallbacks(child->Owner(), becameActive);
}

void EngineState::RunPendingStarts() {
  // A Start may create components that need their own Start; the loop runs those in the same call.
  while (!pendingStart.empty()) {
    auto batch = std::move(pendingStart);
    pendingStart.clear();
    for (auto& component : batch) {
      if (!component || component->started_) continue;
      if (!component->IsActiveAndEnabled()) continue;  // starts when it is next enabled
      component->started_ = true;
      // ActiveComponents lists only started components, so it has to rebuild before this one gets
      // frame callbacks.
      componentsChanged = true;
      Guarded([&] { component->Start(); });
    }
  }
}

const std::vector<Ref<Component>>& EngineState::ActiveComponents() {
  if (!componentsChanged) return activeComponents;
  componentsChanged = false;
  activeComponents.clear();
  fixedUpdaters.clear();
  updaters.clear();
  lateUpdaters.clear();
  // Callback order follows from this walk: objects in list order, then components in the order
  // they were attached.
  for (const auto& object : objects) {
    if (!object || !object->IsAlive() || !object->ActiveInHierarchy()) continue;
    for (const auto& component : object->components_) {
      if (!component->enabled_ || !component->started_) continue;
      Ref<Component> ref(component.get());
      const std::uint8_t callbacks = component->FrameCallbacks();
      if (callbacks & Component::kFixedUpdate) fixedUpdaters.push_back(ref);
      if (callbacks & Component::kUpdate) updaters.push_back(ref);
      if (callbacks & Component::kLateUpdate) lateUpdaters.push_back(ref);
      activeComponents.push_back(std::move(ref));
    }
  }
  return activeComponents;
}

const std::vector<Ref<Component>>& EngineState::ActiveComponentsWith(std::uint8_t callback) {
  // Called for its effect: it brings the three lists up to date.
  ActiveComponents();
  return callback == Component::kFixedUpdate ? fixedUpdaters : callback == Component::kUpdate ? updaters : lateUpdaters;
}

void EngineState::DestroyObjectNow(SceneObject& object) {
  if (object.destroying_) return;
  componentsChanged = true;
  const bool wasActive = object.ActiveInHierarchy();
  // Runs for the whole active subtree while the object still counts as active, so OnDisable comes
  // before any OnDestroy of this tree.
  if (wasActive) EnableCallbacks(object, false);
  object.destroying_ = true;
  object.RefreshActiveInHierarchy();
  // Copied because each child detaches itself from this list as it is destroyed. Children go
  // completely before the parent's own OnDestroy.
  const std::vector<Transform*> children = object.transform_->Children();
  for (Transform* child : children) DestroyObjectNow(child->Owner());
  for (auto& component : object.components_) {
    StopRoutinesOf(*component);
    // A component that never had Awake, such as one on an inactive object, gets no OnDestroy.
    if (component->awoken_) Guarded([&] { component->OnDestroy(); });
  }
  object.transform_->SetParent(nullptr, false);
  auto it = std::find_if(objects.begin(), objects.end(), [&](const auto& owned) { return owned.get() == &object; });
  // Emptied rather than erased, so that loops walking the list by index keep their place.
  if (it != objects.end()) it->reset();  // compacted at the end of the frame
}

void EngineState::DestroyComponentNow(Component& component) {
  SceneObject& owner = component.Owner();
  componentsChanged = true;
  if (&component == &owner.GetTransform()) {
    Log::Error("Destroying the transform of an object is not allowed; destroy the object instead.");
    return;
  }
  StopRoutinesOf(component);
  Disable(component);
  if (component.awoken_) Guarded([&] { component.OnDestroy(); });
  // Frees the component; the reference passed in must not be used after this.
  std::erase_if(owner.components_, [&](const auto& owned) { return owned.get() == &component; });
}

void EngineState::DestroyAssetNow(Object& asset) {
  // The resource caches need no update: a destroyed asset's handle reads as none, which they take
  // for a miss.
  auto it = std::find_if(assets.begin(), assets.end(), [&](const auto& owned) { return owned.get() == &asset; });
  if (it != assets.end()) assets.erase(it);
}

void EngineState::CompactObjects() {
  if (componentsChanged) {  // drop handles to what was destroyed
    // componentsChanged stays set, so the next ActiveComponents call fills the lists again.
    activeComponents.clear();
    fixedUpdaters.clear();
    updaters.clear();
    lateUpdaters.clear();
  }
  std::erase_if(objects, [](const auto& object) { return object == nullptr; });
  std::erase_if(pendingStart, [](const auto& component) { return !component; });
}

// ---- Cloning and destruction ---------------------------------------------------------------

namespace {

SceneObject& CloneTree(const SceneObject& original, Transform* parent, bool root) {
  SceneObject& clone =
      parent != nullptr ? parent->Owner().CreateChild(original.name) : SceneObject::Create(original.name);
  if (root) clone.name += "(Clone)";
  clone.layer = original.layer;
  // Set before any component is added, so this change has no components to call back.
  clone.SetActive(original.ActiveSelf());
  const Transform& from = original.GetTransform();
  Transform& to = clone.GetTransform();
  to.SetLocalPosition(from.LocalPosition());
  to.SetLocalRotation(from.LocalRotation());
  to.SetLocalScale(from.LocalScale());
  for (const auto& component : original.Components()) {
    if (!component->IsAlive()) continue;
    // A component whose Clone gives nothing is left out of the copy.
    if (auto copy = component->Clone()) clone.AddComponent(std::move(copy));
  }
  for (const Transform* child : from.Children()) CloneTree(child->Owner(), &to, false);
  return clone;
}

}  // namespace

SceneObject& Instantiate(const SceneObject& original, Transform* parent) {
  auto& s = CurrentState();
  // Every clone's components wake after the whole tree exists, as with a loaded scene.
  ++s.deferWakeDepth;
  SceneObject* clone = nullptr;
  try {
    clone = &CloneTree(original, parent, true);
  } catch (...) {
    // Without this the depth would stay above zero and later components would be queued but not
    // woken.
    --s.deferWakeDepth;
    throw;
  }
  // Only the outermost level wakes. Inside a scene builder the depth goes from 1 to 2 and back to
  // 1, so the clone waits for PerformSceneLoad.
  if (--s.deferWakeDepth == 0) s.WakeDeferred();
  return *clone;
}

void Destroy(Object& object, float delaySeconds) {
  auto& s = CurrentState();
  // Only queues the object, with a due time on the scaled clock: at time 10 a delay of 2 gives 12,
  // and a negative delay counts as 0.
  s.deferredDestroy.push_back({Ref<Object>(&object), s.time + std::max(0.0f, delaySeconds)});
}

void DestroyImmediate(Object& object) {
  auto& s = CurrentState();
  if (!object.IsAlive()) return;
  if (auto* sceneObject = dynamic_cast<SceneObject*>(&object)) {
    s.DestroyObjectNow(*sceneObject);
  } else if (auto* component = dynamic_cast<Component*>(&object)) {
    s.DestroyComponentNow(*component);
  } else {
    // Whatever is neither a scene object nor a component is looked up among the assets.
    s.DestroyAssetNow(object);
  }
}

void DontDestroyOnLoad(SceneObject& object) {
  if (object.GetTransform().Parent() != nullptr) {
    Log::Warning("DontDestroyOnLoad only works for root objects.");
    return;
  }
  // A std::function, so that the lambda can call itself by name.
  std::function<void(SceneObject&)> move = [&](SceneObject& o) {
    o.sceneHandle_ = kPersistentSceneHandle;
    // Children are marked too: one detached later becomes a root, and a scene load judges it by
    // its own handle.
    for (Transform* child : o.GetTransform().Children()) move(child->Owner());
  };
  move(object);
}

}  // namespace engine
