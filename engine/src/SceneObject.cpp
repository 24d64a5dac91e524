/*
 * Implements the life of scene objects and their components: identity, activation, cloning and
 * destruction. Each object caches whether it is active in the hierarchy, and a change of its own
 * switch refreshes the cache down the tree before callbacks run. Creation, waking and destruction
 * go through the current object store, whose wake depth holds back waking while a tree is being
 * built. Destroy queues an object for later, while DestroyImmediate acts within the call.
 */
#include "engine/SceneObject.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <typeinfo>

#include "AssetStore.h"
#include "Clock.h"
#include "ObjectStore.h"
#include "RoutineQueues.h"
#include "Scenes.h"
#include "engine/Log.h"

namespace engine {

// ---- Object --------------------------------------------------------------------------------

namespace {
std::int64_t NextInstanceId() {
  static std::atomic<std::int64_t> next{1};
  // Relaxed order is enough: the ids need only be distinct, and they order no other memory.
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

Object::Object() : life_(std::make_shared<detail::Life>()), id_(NextInstanceId()) {}
// A copy is a new object: it takes its own life record and id, and nothing from the source.
Object::Object(const Object&) : Object() {}
// A part shares the life record of its whole, so both count as dead together, yet it has an id of
// its own.
Object::Object(PartOf part) : life_(part.whole.life_), id_(NextInstanceId()) {}
// The record is shared, so whoever still holds it can read that the object is gone.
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
  // Stored before the callbacks below, so code they run already sees the new value.
  enabled_ = enabled;
  // Under an inactive owner only the flag changes; no wake or disable is due.
  if (owner_ == nullptr || !owner_->ActiveInHierarchy()) return;
  auto& objects = CurrentObjects();
  objects.componentsChanged = true;
  if (enabled) {
    objects.Wake(*this);
  } else {
    objects.Disable(*this);
  }
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return CurrentRoutines().StartRoutine(*this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& routine) {
  if (routine.state_) CurrentRoutines().StopRoutine(routine.state_);
}

void Component::StopAllRoutines() { CurrentRoutines().StopRoutinesOf(*this); }

// ---- SceneObject ---------------------------------------------------------------------------

SceneObject::SceneObject(std::string objectName)
    : name(std::move(objectName)), transform_(new Transform(PartOf{*this})) {
  transform_->owner_ = this;
  // The transform counts as awoken and started from birth, unlike components passed to Attach.
  transform_->awoken_ = transform_->started_ = true;
}

SceneObject::~SceneObject() {
  MarkDestroyed();
  // Components go one by one while the transform still exists, so their destructors can reach it;
  // the transform goes last.
  for (auto& component : components_) component.reset();
  transform_.reset();
}

SceneObject& SceneObject::Create(std::string name) {
  return CurrentObjects().NewObject(std::move(name), CurrentScenes().activeSceneHandle, false);
}

SceneObject& SceneObject::CreateTemplate(std::string name) {
  return CurrentObjects().NewObject(std::move(name), kTemplateSceneHandle, true);
}

SceneObject& SceneObject::CreateChild(std::string childName) {
  // The child takes over the scene and template mark of this object, which keeps a template's tree
  // wholly a template.
  auto& child = CurrentObjects().NewObject(std::move(childName), sceneHandle_, isTemplate_);
  child.transform_->SetParent(transform_.get(), false);
  return child;
}

// Returns the first match in the store's order. Inactive objects are passed over, and so are
// templates, which never count as active in the hierarchy.
Ref<SceneObject> SceneObject::Find(std::string_view wanted) {
  for (auto& object : CurrentObjects().objects)
    if (object && object->IsAlive() && object->name == wanted && object->ActiveInHierarchy())
      return Ref<SceneObject>(object.get());
  return {};
}

// Reads the parent's cached flag, so the parent must be up to date first; the recursion therefore
// runs from the top down. With a root switched off, a child whose own switch is on becomes
// inactive but keeps that switch, and returns when the root does.
void SceneObject::RefreshActiveInHierarchy() noexcept {
  const Transform* parent = transform_->Parent();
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
  // Switching an object under an inactive parent alters its own flag only, so no callbacks are
  // due.
  if (wasActive == nowActive) return;
  auto& objects = CurrentObjects();
  objects.componentsChanged = true;
  objects.EnableCallbacks(*this, nowActive);
}

Scene SceneObject::GetScene() const { return CurrentScenes().SceneByHandle(sceneHandle_); }

void SceneObject::Attach(std::unique_ptr<Component> component) {
  component->owner_ = this;
  // Taken before the pointer is moved into the list; the component itself stays where it is on the
  // heap.
  Component& added = *component;
  components_.push_back(std::move(component));
  if (ActiveInHierarchy()) CurrentObjects().Wake(added);
}

// ---- Cloning and destruction ---------------------------------------------------------------

namespace {

// Copies one object, then its children by recursion. Only the root's name gets the suffix: "Crate"
// becomes "Crate(Clone)", 5 + 7 = 12 characters, while a child keeps its name.
SceneObject& CloneTree(const SceneObject& original, Transform* parent, bool root) {
  std::string name;
  if (root) {  // built at its final length: one allocation, not one for the copy and one for the suffix
    constexpr std::string_view kSuffix = "(Clone)";
    name.reserve(original.name.size() + kSuffix.size());
    name.append(original.name).append(kSuffix);
  } else {
    name = original.name;
  }
  // Without a parent the clone joins the active scene as an ordinary object, even when the
  // original is a template.
  SceneObject& clone =
      parent != nullptr ? parent->Owner().CreateChild(std::move(name)) : SceneObject::Create(std::move(name));
  ObjectStore::ReserveComponents(clone, original.Components().size());
  clone.layer = original.layer;
  // Done before the components are added, so those of an inactive original join a clone that is
  // already inactive.
  clone.SetActive(original.ActiveSelf());
  const Transform& from = original.GetTransform();
  Transform& to = clone.GetTransform();
  to.SetLocalPosition(from.LocalPosition());
  to.SetLocalRotation(from.LocalRotation());
  to.SetLocalScale(from.LocalScale());
  for (const auto& component : original.Components()) {
    if (!component->IsAlive()) continue;
    // A component whose Clone() gives nothing is left out of the copy.
    if (auto copy = component->Clone()) clone.AddComponent(std::move(copy));
  }
  for (const Transform* child : from.Children()) CloneTree(child->Owner(), &to, false);
  return clone;
}

}  // namespace

SceneObject& Instantiate(const SceneObject& original, Transform* parent) {
  auto& s = CurrentObjects();
  // Every clone's components wake after the whole tree exists, as with a loaded scene.
  ++s.deferWakeDepth;
  SceneObject* clone = nullptr;
  try {
    clone = &CloneTree(original, parent, true);
  } catch (...) {
    --s.deferWakeDepth;
    throw;
  }
  // Only the outermost level wakes anything. Inside a scene builder the depth goes from 1 to 2 and
  // back to 1, so the clone waits for the scene's own wake.
  if (--s.deferWakeDepth == 0) s.WakeDeferred();
  return *clone;
}

// Queues the object even for a zero delay. The due time is on the scaled clock, and a negative
// delay counts as 0.
void Destroy(Object& object, float delaySeconds) {
  CurrentObjects().deferredDestroy.push_back(
      {Ref<Object>(&object), CurrentClock().time + std::max(0.0f, delaySeconds)});
}

void DestroyImmediate(Object& object) {
  // A second call on an object already marked dead does nothing.
  if (!object.IsAlive()) return;
  if (typeid(object) == typeid(SceneObject)) {  // final: the type test is the whole cast
    CurrentObjects().DestroyObjectNow(static_cast<SceneObject&>(object));
  } else if (auto* component = dynamic_cast<Component*>(&object)) {
    CurrentObjects().DestroyComponentNow(*component);
  } else {
    CurrentAssets().DestroyNow(object);
  }
}

// Marks the whole tree with the persistent handle, which is what a scene load checks before it
// destroys a root.
void DontDestroyOnLoad(SceneObject& object) {
  if (object.GetTransform().Parent() != nullptr) {
    Log::Warning("DontDestroyOnLoad only works for root objects.");
    return;
  }
  // A std::function because the lambda has to call itself by name to reach the children.
  std::function<void(SceneObject&)> move = [&](SceneObject& o) {
    o.sceneHandle_ = kPersistentSceneHandle;
    for (Transform* child : o.GetTransform().Children()) move(child->Owner());
  };
  move(object);
}

}  // namespace engine
