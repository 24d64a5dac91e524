// The scene objects one engine owns, and the lists of their components that the frame loop visits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Component.h"
#include "engine/SceneObject.h"

namespace engine {

struct RoutineQueues;

struct DeferredDestroy {
  Ref<Object> object;
  double at;  // scaled time
};

struct ObjectStore {
  explicit ObjectStore(RoutineQueues& routines) : routines(routines) {}

  /// Whose routines a deactivated or destroyed component stops.
  RoutineQueues& routines;

  // In creation order; each object knows its index, so destroying one needs no search. Destroyed
  // entries become null until compaction, at the end of the frame.
  std::vector<std::unique_ptr<SceneObject>> objects;
  std::size_t destroyedObjects = 0;  // null entries in `objects`
  // What a frame or the boot destroyed at once, dead to every handle but kept until compaction:
  // the callback that destroyed it (its own, or one of a component of it) may still be running on
  // it. Outside them (a tool's, a test's or a benchmark's own calls) it goes at once, while its
  // memory is still in the caches.
  bool keepEnded = false;
  std::vector<std::unique_ptr<SceneObject>> endedObjects;
  std::vector<std::unique_ptr<Component>> endedComponents;
  /// Keeps what is destroyed at once until compaction, for as long as it lives.
  class KeepingEnded {
   public:
    explicit KeepingEnded(ObjectStore& store) : store_(store), was_(std::exchange(store.keepEnded, true)) {}
    ~KeepingEnded() { store_.keepEnded = was_; }
    KeepingEnded(const KeepingEnded&) = delete;
    KeepingEnded& operator=(const KeepingEnded&) = delete;

   private:
    ObjectStore& store_;
    bool was_;
  };

  std::vector<Ref<Component>> pendingStart;
  // The active components with each per-frame callback; any change to objects, components or
  // activity marks them stale, and they are rebuilt at the next phase that needs them, never
  // during one.
  std::vector<Ref<Component>> fixedUpdaters, updaters, lateUpdaters;
  bool componentsChanged = true;
  std::vector<DeferredDestroy> deferredDestroy;
  int deferWakeDepth = 0;
  std::vector<Ref<Component>> deferredWake;
  std::vector<Ref<Component>> callbackStack;  // EnableCallbacks's, shared by its nested calls
  // The children that a walk whose callbacks may re-parent them visits, copied when it begins;
  // shared by the nested walks, so that a grid's teardown neither allocates per object nor frees
  // one list of all its children (a free that size makes the allocator sort every small block
  // freed before it). Each copy keeps the child's index, by which a child that a callback of the
  // walk destroyed is passed over without touching its freed memory.
  struct CopiedChild {
    SceneObject* object;
    std::size_t slot;
  };
  std::vector<CopiedChild> childStack;
  /// Copies the children onto `childStack`; returns where they begin.
  std::size_t PushChildren(const Transform& parent);
  /// The copied child, or nullptr once it has been destroyed.
  SceneObject* LiveChild(const CopiedChild& child) const noexcept;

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

  /// A new root object in the given scene (a template when `isTemplate`).
  SceneObject& NewObject(std::string name, int sceneHandle, bool isTemplate);
  /// Room for `count` components, for a clone that knows how many it gets.
  static void ReserveComponents(SceneObject& object, std::size_t count) { object.components_.reserve(count); }
  void Wake(Component& component);
  /// The disable callback, once per enable.
  void Disable(Component& component);
  /// Wakes the components whose waking waited until their whole tree existed.
  void WakeDeferred();
  void EnableCallbacks(SceneObject& object, bool becameActive);
  void DestroyObjectNow(SceneObject& object);
  void DestroyComponentNow(Component& component);
  /// Destroys, in creation order, every live root object (with its children) for which `keep` is
  /// false; objects that the destroy callbacks create are visited too.
  template <class Keep>
  void DestroyRootsUnless(Keep keep) {
    // By index: a destroy callback may create objects.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      SceneObject* object = objects[i].get();
      if (object != nullptr && object->IsAlive() && object->GetTransform().Parent() == nullptr && !keep(*object))
        DestroyObjectNow(*object);
    }
  }
  void RunPendingStarts();
  /// The components that may get callbacks now (enabled, started, their object active).
  std::vector<Ref<Component>> ActiveComponents() const;
  /// The active components whose type overrides `callback` (a `Component::k...` bit), rebuilt
  /// only after something changed.
  const std::vector<Ref<Component>>& ActiveComponentsWith(std::uint8_t callback);
  /// Drops the entries of destroyed objects and the handles to what is gone.
  void CompactObjects();
};

/// The current engine's objects; raises a null-reference error when there is no engine.
ObjectStore& CurrentObjects();

}  // namespace engine
