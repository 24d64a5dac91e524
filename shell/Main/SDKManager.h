// Marks the loaded game's update controller as having the publisher SDK initialised, logs the SDK's
// init answer, and forwards four requests to the SDK on the current activity.
#pragma once

#include <string>

#include "Main/Export.h"
#include "engine/Component.h"
#include "engine/RunSetting.h"

/// Class-wide SDK operations for the loaded game; the component itself holds nothing.
class LAUNCHER_SHELL_API SDKManager : public engine::ComponentOf<SDKManager> {
 public:
  /// Set by the first `Init`, before anything else it does, and never reset.
  static engine::RunSetting<bool> inited;

  /// Once per process: sets "isSDKInit" of the "AssetManager" module's update controller, logs,
  /// and subscribes `InitDone` to the init event. Raises when the module, class or flag is missing.
  static void Init();
  /// The init event's handler: logs that the SDK answered.
  static void InitDone(const std::string& s);
  /// "TrackEvent" with (s).
  static void TrackEvent(const std::string& s);
  /// "GoOpenCommunity".
  static void GoOpenCommunity();
  /// "GoOpenCs" with (code, id).
  static void GoOpenCs(const std::string& code, const std::string& id);
  /// "GoAccountBind".
  static void GoAccountBind();
};
