// Scene objects: named, activatable holders of a transform and components, owned by the engine.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Scene.h"
#include "engine/Transform.h"

namespace engine {

class TESSERA_ENGINE_API SceneObject final : public Object {
 public:
  /// A new object in the active scene, active, with only a transform.
  static SceneObject& Create(std::string name = "New Object");
  /// A template: an object outside every scene that is never ticked and is only cloned.
  static SceneObject& CreateTemplate(std::string name);
  /// A new child of this object, in the same scene (a template's child is part of the template).
  SceneObject& CreateChild(std::string childName);
  /// The first active object of that name in a loaded scene, or none.
  static Ref<SceneObject> Find(std::string_view name);

  ~SceneObject() override;

  std::string name;
  int layer = 0;

  Transform& GetTransform() noexcept { return *transform_; }
  const Transform& GetTransform() const noexcept { return *transform_; }

  /// The object's own active flag.
  bool ActiveSelf() const noexcept { return activeSelf_; }
  /// Active itself and every ancestor active, and in a scene (not a template).
  bool ActiveInHierarchy() const noexcept { return activeInHierarchy_; }
  /// Activates or deactivates, with the enable and disable callbacks of the affected components.
  void SetActive(bool active);
  /// The scene the object lives in (the persistent scene for objects kept across loads).
  Scene GetScene() const;
  bool IsTemplate() const noexcept { return isTemplate_; }

  /// Adds a component; its creation and enable callbacks run at once when the object is active.
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& added = *component;
    Attach(std::move(component));
    return added;
  }
  /// Adds a component made elsewhere (a clone, say), with the same callbacks as above.
  Component& AddComponent(std::unique_ptr<Component> component) {
    Component& added = *component;
    Attach(std::move(component));
    return added;
  }
  /// The first component of type T (or derived), or none.
  template <class T>
  Ref<T> GetComponent() const {
    for (const auto& component : components_)
      if (auto* typed = As<T>(*component); typed && component->IsAlive()) return Ref<T>(typed);
    return {};
  }
  /// Every component of type T (or derived), in the order they were added.
  template <class T>
  std::vector<Ref<T>> GetComponents() const {
    std::vector<Ref<T>> found;
    for (const auto& component : components_)
      if (auto* typed = As<T>(*component); typed && component->IsAlive()) found.emplace_back(typed);
    return found;
  }
  /// The first component of type T on this object or below it, depth first.
  template <class T>
  Ref<T> GetComponentInChildren() const;
  /// The components in the order they were added, the transform not among them.
  const std::vector<std::unique_ptr<Component>>& Components() const noexcept { return components_; }

 private:
  friend class Engine;
  friend class Component;
  friend class Transform;
  friend struct ObjectStore;
  friend struct Scenes;
  friend void DontDestroyOnLoad(SceneObject& object);
  explicit SceneObject(std::string objectName);
  SceneObject(const SceneObject&) = delete;
  void Attach(std::unique_ptr<Component> component);
  /// The component as a T, or nullptr. The exact type is tried first: comparing types costs a
  /// fraction of a cast's search of the class tree, and a final T needs nothing more.
  template <class T>
  static T* As(Component& component) {
    if constexpr (requires(Component * base) { static_cast<T*>(base); }) {
      if (typeid(component) == typeid(T)) return static_cast<T*>(&component);
      if constexpr (std::is_final_v<T>) return nullptr;
    }
    return dynamic_cast<T*>(&component);
  }

  std::unique_ptr<Transform> transform_;
  std::vector<std::unique_ptr<Component>> components_;
  std::size_t slot_ = 0;  // its index in the engine's list of objects, so destroying it needs no search
  int sceneHandle_ = 0;
  bool activeSelf_ = true;
  bool isTemplate_ = false;
  bool destroying_ = false;
  // Kept up to date on every change of activity, parent, template status or destruction, because
  // the frame loop asks it of every component several times a frame.
  bool activeInHierarchy_ = true;
  /// Recomputes the cached activity of this object and everything below it.
  void RefreshActiveInHierarchy() noexcept;
};

template <class T>
Ref<T> SceneObject::GetComponentInChildren() const {
  if (auto own = GetComponent<T>()) return own;
  for (Transform* child : transform_->Children())
    if (auto found = child->Owner().template GetComponentInChildren<T>()) return found;
  return {};
}

/// Clones a template or a live object with its children; the clone is active in the active scene.
TESSERA_ENGINE_API SceneObject& Instantiate(const SceneObject& original, Transform* parent = nullptr);
/// Destroys an object or a component at the end of the frame (after `delaySeconds` when given).
TESSERA_ENGINE_API void Destroy(Object& object, float delaySeconds = 0);
/// Destroys an object or a component at once.
TESSERA_ENGINE_API void DestroyImmediate(Object& object);
/// Keeps a root object (with its children) across scene loads.
TESSERA_ENGINE_API void DontDestroyOnLoad(SceneObject& object);

}  // namespace engine
