/*
 * Paints the main camera's background once, opaque, in any hue with saturation 0.5 to 0.7.
 */
#include "Main/TransitionBlocks/Demo/RandomCameraColor.h"

#include "engine/Camera.h"
#include "engine/Random.h"

void RandomCameraColor::Start() {
  if (auto camera = engine::Camera::Main())
    camera->backgroundColor = engine::Random::ColorHSV(0.0f, 1.0f, 0.5f, 0.7f, 0.7f, 0.8f, 1.0f, 1.0f);
}
