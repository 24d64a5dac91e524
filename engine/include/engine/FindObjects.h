// Looking up live objects in the loaded scenes by component type.
#pragma once

#include <vector>

#include "engine/Export.h"
#include "engine/SceneObject.h"

namespace engine {

/// Every live scene object of the loaded scenes (kept objects included, templates not), in creation order.
TESSERA_ENGINE_API std::vector<Ref<SceneObject>> AllSceneObjects();

/// The first component of type T on an object active in a loaded scene, or none.
template <class T>
Ref<T> FindObjectOfType() {
  for (const auto& object : AllSceneObjects())
    if (object->ActiveInHierarchy())
      if (auto found = object->GetComponent<T>()) return found;
  return {};
}

}  // namespace engine
