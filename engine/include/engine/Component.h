// Components: the behaviour attached to scene objects, called back by the frame loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Export.h"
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
class TESSERA_ENGINE_API Component : public Object {
 public:
  Component() = default;
  /// Copies the settings only; the copy belongs to no object until it is added to one.
  Component(const Component& other) : Object(other), enabled_(other.enabled_) {}
  ~Component() override;

 protected:
  explicit Component(PartOf part) : Object(part) {}

 public:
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

  /// Which of the per-frame callbacks the type overrides (`kFixedUpdate | kUpdate | kLateUpdate`),
  /// so the frame loop visits only the components that have something to do. All, unless the type
  /// says otherwise; `ComponentOf` works it out from the type (which is why a type derived from
  /// another component type goes through `ComponentOf<Derived, Base>`, as its `Clone` must).
  virtual std::uint8_t FrameCallbacks() const noexcept { return kFixedUpdate | kUpdate | kLateUpdate; }
  static constexpr std::uint8_t kFixedUpdate = 1, kUpdate = 2, kLateUpdate = 4;

 private:
  friend class SceneObject;
  friend class Engine;
  friend struct ObjectStore;
  friend struct RoutineQueues;
  SceneObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableCalled_ = false;                                  // OnEnable ran and OnDisable has not yet
  std::vector<std::weak_ptr<detail::RoutineState>> routines_;  // so stopping them needs no search
};

// True when `&T::name` is the base class's own no-op: no class from T up to Component declares it.
// A declaration the check cannot see (not accessible here) counts as an override.
#define TESSERA_INHERITS_CALLBACK(T, name)                                        \
  [] {                                                                            \
    if constexpr (requires { &T::name; })                                         \
      return std::is_same_v<decltype(&T::name), void (::engine::Component::*)()>; \
    else                                                                          \
      return false;                                                               \
  }()

/// Gives a component type the copy-constructor form of `Clone`, and tells the frame loop which
/// per-frame callbacks the type overrides.
template <class Derived, class Base = Component>
class TESSERA_ENGINE_API ComponentOf : public Base {
 public:
  using Base::Base;
  std::unique_ptr<Component> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  std::uint8_t FrameCallbacks() const noexcept override {
    return static_cast<std::uint8_t>((TESSERA_INHERITS_CALLBACK(Derived, FixedUpdate) ? 0 : Component::kFixedUpdate) |
                                     (TESSERA_INHERITS_CALLBACK(Derived, Update) ? 0 : Component::kUpdate) |
                                     (TESSERA_INHERITS_CALLBACK(Derived, LateUpdate) ? 0 : Component::kLateUpdate));
  }
};

}  // namespace engine
