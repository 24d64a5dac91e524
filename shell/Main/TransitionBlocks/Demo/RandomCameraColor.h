// Demo: gives the main camera a random, soft background colour.
#pragma once

#include "engine/Component.h"

/// On start, sets the main camera's background to a random colour drawn in HSV.
class RandomCameraColor : public engine::ComponentOf<RandomCameraColor> {
 public:
  void Start() override;
};
