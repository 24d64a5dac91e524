// Components: the behaviour attached to scene objects, called back by the frame loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"

namespace engine {

class SceneObject;
class Transform;
class Routine;
class RoutineHandle;
namespace detail {
struct RoutineState;
}

/// A piece of behaviour on a scene object. The engine calls its callbacks in the frame order.
class Component : public Object {
 public:
  Component() = default;
  /// Copies the settings only; the copy belongs to no object until it is added to one.
  Component(const Component& other) : Object(other), enabled_(other.enabled_) {}
  ~Component() override;

  /// The scene object this component is attached to.
  SceneObject& Owner() const { return *owner_; }
  /// The owner's transform.
  Transform& GetTransform() const;
  /// The owner's name.
  const std::string& Name() const;

  bool IsEnabled() const noexcept { return enabled_; }
  /// Enables or disables the component, with the enable and disable callbacks when it is active.
  void SetEnabled(bool enabled);
  /// Enabled, and its object is active in the hierarchy.
  bool IsActiveAndEnabled() const;

  /// Starts a routine owned by this component; it runs to its first wait at once.
  RoutineHandle StartRoutine(Routine routine);
  /// Ends one routine of this component.
  void StopRoutine(const RoutineHandle& routine);
  /// Ends every routine of this component.
  void StopAllRoutines();

  /// A copy of this component's settings, for cloning a template. Each type says how it copies.
  virtual std::unique_ptr<Component> Clone() const = 0;

  // Callbacks, in the frame order. All run on the main thread.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationQuit() {}

  /// Runs this component's message handler of that name with `text` (messages from Java); false
  /// when it has none. Types with handlers override it.
  virtual bool ReceiveMessage(std::string_view /*handlerName*/, const std::string& /*text*/) { return false; }

 private:
  friend class SceneObject;
  friend class Engine;
  friend struct EngineState;
  SceneObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not yet
  std::vector<std::weak_ptr<detail::RoutineState>> routines_;  // so stopping them needs no search
};

/// Gives a component type the copy-constructor form of `Clone`.
template <class Derived, class Base = Component>
class ComponentOf : public Base {
 public:
  using Base::Base;
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

}  // namespace engine
