// The boot scene's controller: fixes the orientation, finds the entry module among the built-in
// resources by its CRC-32 name, loads it through the hot-update runtime and calls
// `StartGame.StartGameGo`. After that the loaded game is in charge.
#pragma once

#include <optional>
#include <string>

#include "Main/Export.h"
#include "engine/Component.h"
#include "engine/RunSetting.h"
#include "engine/Task.h"

class LAUNCHER_SHELL_API MainScene : public engine::ComponentOf<MainScene> {
 public:
  /// Never read by the shell; public so the loaded game can reach it.
  static engine::RunSetting<bool> isAAB;

  MainScene();

  /// The start callback: landscape-left orientation, then the start routine.
  void Start() override;

 private:
  friend struct MainSceneTestAccess;
  friend struct MainSceneBundleNameAccess;

  /// The same two steps as the start callback; nothing in the shell calls it.
  void LoadScene();
  /// The start routine. Its outcome reaches only the asynchronous machinery and the log.
  engine::Task StartLoadScene();

  /// The bundle name that the sealed "bundleName" resource carries; none when its record has none.
  std::optional<std::string> GetBundleName();

  const std::string BUNDLENAME_AM;
  /// The password of the sealed bundle-information resource (a build setting; never logged).
  const std::string BUNDLE_KEY;
};
