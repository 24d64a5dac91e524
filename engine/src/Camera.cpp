#include "engine/Camera.h"

#include "engine/App.h"
#include "engine/FindObjects.h"

namespace engine {

float Camera::Aspect() const {
  if (aspect_) return *aspect_;
  const int height = Screen::Height();
  return height > 0 ? static_cast<float>(Screen::Width()) / static_cast<float>(height) : 1.0f;
}

Ref<Camera> Camera::Main() {
  for (const auto& object : AllSceneObjects()) {
    if (!object->ActiveInHierarchy()) continue;
    for (const auto& camera : object->GetComponents<Camera>())
      if (camera->isMainCamera && camera->IsEnabled()) return camera;
  }
  return {};
}

}  // namespace engine
