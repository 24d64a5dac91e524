#include "engine/Sprite.h"

#include "EngineState.h"

namespace engine {

Ref<Sprite> Sprite::Create(std::string name, Rect rect, Vector2 pivot, float pixelsPerUnit) {
  auto sprite = std::make_unique<Sprite>(std::move(name), rect, pivot, pixelsPerUnit);
  Ref<Sprite> ref(sprite.get());
  CurrentState().assets.push_back(std::move(sprite));
  return ref;
}

}  // namespace engine
