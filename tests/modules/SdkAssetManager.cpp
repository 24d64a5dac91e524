// An update module as the SDK manager expects it: simple name "AssetManager", with the update
// controller's class-wide flag "isSDKInit".
#include "runtime/Runtime.h"

namespace Quillfen::AssetManager::Update {
struct UpdateController {
  static inline bool isSDKInit = false;
};
}  // namespace Quillfen::AssetManager::Update

TESSERA_MODULE("AssetManager", "AssetManager, Version=1.0.0") {
  using Quillfen::AssetManager::Update::UpdateController;
  module.Type("Quillfen.AssetManager.Update.UpdateController").Field("isSDKInit", &UpdateController::isSDKInit);
}
