// Demo: gives the main camera a random, soft background colour.
#pragma once

#include "Main/Export.h"
#include "engine/Component.h"

/// On start, sets the main camera's background to a random colour drawn in HSV.
class LAUNCHER_SHELL_API RandomCameraColor : public engine::ComponentOf<RandomCameraColor> {
 public:
  void Start() override;
};
