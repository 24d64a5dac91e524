// What the running app reports about itself: folders, platform, identity, screen.
#pragma once

#include <filesystem>
#include <string>

#include "engine/Export.h"

namespace engine {

enum class RuntimePlatform { LinuxPlayer, LinuxEditor, Android, IPhonePlayer };

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };

class TESSERA_ENGINE_API App {
 public:
  /// The app's read-only data folder.
  static const std::filesystem::path& DataPath();
  /// The writable folder kept across runs.
  static const std::filesystem::path& PersistentDataPath();
  /// The folder of files shipped with the app as they are.
  static const std::filesystem::path& StreamingAssetsPath();
  /// The folder of built-in resources.
  static const std::filesystem::path& ResourcesPath();
  static RuntimePlatform Platform();
  static bool IsEditor();
  static bool IsMobilePlatform();
  /// The app's identifier, e.g. "com.tessera.sample".
  static const std::string& Identifier();
  static const std::string& Version();
  /// Asks the host to end the frame loop after the current frame.
  static void Quit();
  static bool QuitRequested();
};

class TESSERA_ENGINE_API Screen {
 public:
  static int Width();
  static int Height();
  static float Dpi();
  static ScreenOrientation Orientation();
  /// Sets the orientation; a landscape orientation makes the screen wider than high.
  static void SetOrientation(ScreenOrientation orientation);
  /// Resizes the screen (the host does this when its window changes).
  static void SetSize(int width, int height);
};

}  // namespace engine
