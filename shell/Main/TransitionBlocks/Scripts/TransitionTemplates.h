// The block and orderer templates the sample app's transitions are cloned from: what a scene
// author would have authored in the engine's editor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Main/Export.h"
#include "engine/SceneObject.h"
#include "engine/Sprite.h"

/// Builds transition templates outside every scene with engine::SceneObject::CreateTemplate.
class LAUNCHER_SHELL_API TransitionTemplates {
 public:
  /// How the sample blocks animate while covering (played backwards while uncovering).
  enum class BlockAnimation { ScaleIn, Fade, Spin };

  /// A block template whose curves play `animation`, with a sprite renderer showing `sprite`.
  static engine::SceneObject& CreateBlockTemplate(BlockAnimation animation, engine::Ref<engine::Sprite> sprite = {});
  /// An orderer template carrying the named order ("Spiral" or "TransitionOrderSpiral"), or none
  /// for an unknown name. Its settings keep their defaults.
  static engine::Ref<engine::SceneObject> CreateOrdererTemplate(std::string_view orderName);
  /// The short names of the orders, in the order of their declaration.
  static const std::vector<std::string>& OrderNames();
};
