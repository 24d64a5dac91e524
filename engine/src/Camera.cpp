#include "engine/Camera.h"

#include "ObjectStore.h"
#include "engine/App.h"
#include "engine/SceneObject.h"

namespace engine {

float Camera::Aspect() const {
  if (aspect_) return *aspect_;
  const int height = Screen::Height();
  // 1920 by 1080 gives about 1.78; a zero height gives 1.
  return height > 0 ? static_cast<float>(Screen::Width()) / static_cast<float>(height) : 1.0f;
}

Ref<Camera> Camera::Main() {
  for (const SceneObject& object : CurrentObjects().SceneObjects()) {
    if (!object.ActiveInHierarchy()) continue;
    for (const auto& component : object.Components())
      if (auto* camera = dynamic_cast<Camera*>(component.get());
          camera != nullptr && camera->IsAlive() && camera->isMainCamera && camera->IsEnabled())
        return camera;
  }
  return {};
}

}  // namespace engine
