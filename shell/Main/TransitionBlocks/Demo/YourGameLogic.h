// Demo: drives the transition controller from four keys.
#pragma once

#include <string>

#include "Main/Export.h"
#include "engine/Component.h"
#include "engine/Input.h"

/// Once per frame, acts on the first of its keys pressed in that frame.
class LAUNCHER_SHELL_API YourGameLogic : public engine::ComponentOf<YourGameLogic> {
 public:
  /// The scene the out key changes to.
  std::string levelToLoad = "Transition Block Demo";
  /// Covers the screen and loads `levelToLoad`.
  engine::KeyCode _transitionOutKey = engine::KeyCode::T;
  /// Releases a held uncovering transition.
  engine::KeyCode _transitionInKey = engine::KeyCode::Y;
  /// Covers the screen without changing scene.
  engine::KeyCode _transitionOutNoSceneSwitchKey = engine::KeyCode::G;
  /// Uncovers the screen without changing scene.
  engine::KeyCode _transitionInNoSceneSwitchKey = engine::KeyCode::H;

  void Update() override;
};
