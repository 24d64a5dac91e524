#include "engine/FindObjects.h"

#include "ObjectStore.h"

namespace engine {

std::vector<Ref<SceneObject>> AllSceneObjects() {
  std::vector<Ref<SceneObject>> found;
  for (const auto& object : CurrentObjects().objects)
    if (object && object->IsAlive() && !object->IsTemplate()) found.emplace_back(object.get());
  return found;
}

}  // namespace engine
