#include "ObjectStore.h"

#include <algorithm>

#include "Guarded.h"
#include "RoutineQueues.h"
#include "engine/Log.h"

namespace engine {
SceneObject& ObjectStore::NewObject(std::string name, int sceneHandle, bool isTemplate) {
  objects.push_back(std::unique_ptr<SceneObject>(new SceneObject(std::move(name))));
  SceneObject& object = *objects.back();
  object.slot_ = objects.size() - 1;
  object.sceneHandle_ = sceneHandle;
  object.isTemplate_ = isTemplate;
  object.RefreshActiveInHierarchy();
  return object;
}

void ObjectStore::Wake(Component& component) {
  if (deferWakeDepth > 0) {
    deferredWake.emplace_back(&component);
    return;
  }
  if (!component.awoken_) {
    component.awoken_ = true;
    Guarded([&] { component.Awake(); });
  }
  if (!component.IsAlive() || !component.IsActiveAndEnabled() || component.enableCalled_) return;
  component.enableCalled_ = true;
  Guarded([&] { component.OnEnable(); });
  if (!component.started_) pendingStart.emplace_back(&component);
}

void ObjectStore::Disable(Component& component) {
  if (!component.enableCalled_) return;
  component.enableCalled_ = false;
  Guarded([&] { component.OnDisable(); });
}

void ObjectStore::WakeDeferred() {
  // A callback may clone again, filling the list anew; its storage goes back for the next clone,
  // so cloning one template after another allocates no list each time.
  std::vector<Ref<Component>> wake;
  wake.swap(deferredWake);
  for (auto& component : wake)
    if (component && component->Owner().ActiveInHierarchy()) Wake(*component);
  wake.clear();
  if (deferredWake.empty() && deferredWake.capacity() < wake.capacity()) deferredWake.swap(wake);
}

void ObjectStore::EnableCallbacks(SceneObject& object, bool becameActive) {
  // The object's own components first, those it had when this began and a callback has not
  // destroyed since; then each child that follows its parent's state. The components wait on one
  // stack that nested calls share, so a grid of leaves costs no allocation per object.
  const std::size_t first = callbackStack.size();
  for (auto& component : object.components_) callbackStack.emplace_back(component.get());
  const std::size_t end = callbackStack.size();
  for (std::size_t i = first; i < end; ++i) {
    Component* component = callbackStack[i].Get();  // the entry may move while its callbacks run
    if (component == nullptr) continue;
    if (becameActive) {
      Wake(*component);
    } else {
      routines.StopRoutinesOf(*component);
      Disable(*component);
    }
  }
  callbackStack.resize(first);
  const std::size_t firstChild = PushChildren(*object.transform_);
  const std::size_t endChild = childStack.size();
  for (std::size_t i = firstChild; i < endChild; ++i)
    if (SceneObject* child = LiveChild(childStack[i]); child != nullptr && child->activeSelf_)
      EnableCallbacks(*child, becameActive);
  childStack.resize(firstChild);
}

std::size_t ObjectStore::PushChildren(const Transform& parent) {
  const std::size_t first = childStack.size();
  for (Transform* child : parent.Children()) childStack.push_back({&child->Owner(), child->Owner().slot_});
  return first;
}

SceneObject* ObjectStore::LiveChild(const CopiedChild& child) const noexcept {
  // A destroyed object's entry is null until the end of the frame, and new objects only append.
  return child.slot < objects.size() && objects[child.slot].get() == child.object ? child.object : nullptr;
}

void ObjectStore::RunPendingStarts() {
  while (!pendingStart.empty()) {
    auto batch = std::move(pendingStart);
    pendingStart.clear();
    for (auto& component : batch) {
      if (!component || component->started_) continue;
      if (!component->IsActiveAndEnabled()) continue;  // starts when it is next enabled
      component->started_ = true;
      componentsChanged = true;
      Guarded([&] { component->Start(); });
    }
  }
}

std::vector<Ref<Component>> ObjectStore::ActiveComponents() const {
  std::vector<Ref<Component>> found;
  for (const auto& object : objects) {
    if (!object || !object->IsAlive() || !object->ActiveInHierarchy()) continue;
    for (const auto& component : object->components_)
      if (component->enabled_ && component->started_) found.emplace_back(component.get());
  }
  return found;
}

const std::vector<Ref<Component>>& ObjectStore::ActiveComponentsWith(std::uint8_t callback) {
  if (componentsChanged) {
    componentsChanged = false;
    fixedUpdaters.clear();
    updaters.clear();
    lateUpdaters.clear();
    // Only the components with something to do each frame get a handle: a grid's thousands of
    // blocks and renderers have no per-frame callback, and a handle each would cost more than the
    // frame's callbacks.
    for (const auto& object : objects) {
      if (!object || !object->IsAlive() || !object->ActiveInHierarchy()) continue;
      for (const auto& component : object->components_) {
        if (!component->enabled_ || !component->started_) continue;
        const std::uint8_t callbacks = component->FrameCallbacks();
        if (callbacks == 0) continue;
        if (callbacks & Component::kFixedUpdate) fixedUpdaters.emplace_back(component.get());
        if (callbacks & Component::kUpdate) updaters.emplace_back(component.get());
        if (callbacks & Component::kLateUpdate) lateUpdaters.emplace_back(component.get());
      }
    }
  }
  return callback == Component::kFixedUpdate ? fixedUpdaters : callback == Component::kUpdate ? updaters : lateUpdaters;
}

void ObjectStore::DestroyObjectNow(SceneObject& object) {
  if (object.destroying_) return;
  componentsChanged = true;
  if (object.ActiveInHierarchy()) EnableCallbacks(object, false);
  object.destroying_ = true;
  // An object already inactive stays so, and so does everything below it: only an active one
  // needs its tree walked, which keeps a deep tree's teardown linear.
  if (object.activeInHierarchy_) object.RefreshActiveInHierarchy();
  const std::size_t firstChild = PushChildren(*object.transform_);
  const std::size_t endChild = childStack.size();
  for (std::size_t i = firstChild; i < endChild; ++i)
    if (SceneObject* child = LiveChild(childStack[i])) DestroyObjectNow(*child);
  childStack.resize(firstChild);
  for (auto& component : object.components_) {
    routines.StopRoutinesOf(*component);
    if (component->awoken_) Guarded([&] { component->OnDestroy(); });
  }
  object.transform_->SetParent(nullptr, false);
  object.MarkDestroyed();
  for (auto& component : object.components_) component->MarkDestroyed();
  const std::size_t slot = object.slot_;
  if (slot < objects.size() && objects[slot].get() == &object) {
    // The entry goes at the end of the frame.
    if (keepEnded)
      endedObjects.push_back(std::move(objects[slot]));
    else
      objects[slot].reset();
    ++destroyedObjects;
  }
}

void ObjectStore::DestroyComponentNow(Component& component) {
  SceneObject& owner = component.Owner();
  componentsChanged = true;
  if (&component == &owner.GetTransform()) {
    Log::Error("Destroying the transform of an object is not allowed; destroy the object instead.");
    return;
  }
  routines.StopRoutinesOf(component);
  Disable(component);
  if (component.awoken_) Guarded([&] { component.OnDestroy(); });
  component.MarkDestroyed();
  auto& owned = owner.components_;
  if (const auto it = std::find_if(owned.begin(), owned.end(), [&](const auto& c) { return c.get() == &component; });
      it != owned.end()) {
    if (keepEnded) endedComponents.push_back(std::move(*it));
    owned.erase(it);
  }
}

void ObjectStore::CompactObjects() {
  if (componentsChanged) {  // drop handles to what was destroyed
    fixedUpdaters.clear();
    updaters.clear();
    lateUpdaters.clear();
  }
  if (destroyedObjects > 0) {
    // One pass that keeps the order and tells each object its new index.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i]) continue;
      objects[i]->slot_ = kept;
      if (kept != i) objects[kept] = std::move(objects[i]);
      ++kept;
    }
    objects.resize(kept);
    destroyedObjects = 0;
  }
  std::erase_if(pendingStart, [](const auto& component) { return !component; });
  // Freed last, and from lists of their own: a destructor that destroys more adds to fresh ones.
  auto objectsGone = std::move(endedObjects);
  auto componentsGone = std::move(endedComponents);
  endedObjects.clear();
  endedComponents.clear();
}

}  // namespace engine
