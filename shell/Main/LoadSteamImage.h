// The loading-screen background: fills the raw image of its own scene object with an image file
// from the writable data folder or the streaming folder, or keeps the built-in image; a background
// the loaded game handed over takes precedence where the platform's order allows it. iOS reads the
// file directly, Android through a web request for its local URI; other platforms ignore the files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Main/Export.h"
#include "engine/Component.h"
#include "engine/Routine.h"
#include "engine/Texture.h"
#include "engine/ui/Graphic.h"

class LAUNCHER_SHELL_API LoadSteamImage : public engine::ComponentOf<LoadSteamImage> {
 public:
  /// The image file looked for in both folders.
  static constexpr const char* kImageFileName = "beijing#loading01.png";
  /// The built-in texture resource shown first.
  static constexpr const char* kBuiltInTexture = "beijing#loading01";
  /// The size textures are created with before an image is decoded into them.
  static constexpr std::int32_t kTextureWidth = 1920;
  static constexpr std::int32_t kTextureHeight = 1080;

  /// The element that shows the background; replaced, when the component starts, by the one on its object.
  engine::Ref<engine::ui::RawImage> image;

  /// Chooses the background, once.
  void Start() override;

  /// Keeps `texture2D` as the background for components that start from now on; none clears it.
  static void SetBackgroundImage(engine::Ref<engine::Texture2D> texture2D);

 private:
  friend struct LoadSteamImageAccess;

  /// Reads the file at `loadpath` directly and shows it; a file error propagates.
  void LoadByIO(const std::string& loadpath);
  /// Loads `name` (a path, joined to the streaming folder) through a web request into a `w` × `h`
  /// texture and hands it, or none, to `callback` once the request has completed.
  engine::Routine LoadStreamingAssets_IEnumerator(std::string name, std::int32_t w, std::int32_t h,
                                                  std::function<void(engine::Ref<engine::Texture2D>)> callback);

  /// The loaded game's background, for the whole process.
  static engine::Ref<engine::Texture2D> backgroundImage;
};
