// Operations below the loaded game: two calls into the native library "bootstrap", and a restart of
// the app on Android by an alarm that launches it again one second ahead.
#pragma once

#include <optional>
#include <string>

#include "Main/Export.h"
#include "engine/Nullable.h"

/// Class-wide bootstrap operations for the loaded game.
class LAUNCHER_SHELL_API Bootstrap {
 public:
  Bootstrap() = default;

  /// What the native "get_arch_abi" returns (the ABI the process runs under); none for null.
  static std::optional<std::string> get_arch_abi();
  /// What the native "use_data_dir" returns for (data path, package path); a missing text goes as a
  /// null pointer, and a null result is none.
  static std::optional<std::string> use_data_dir(engine::TextArg _data_path, engine::TextArg _apk_path);
  /// Schedules the app's launch activity one second ahead, finishes the activity and ends the process.
  static void reboot_app();
};
