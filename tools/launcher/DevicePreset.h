// The devices `launcher run --device` can stand in for: a screen's size, density and orientation
// and the platform it runs, so that the console's scale, the platform's paths and the gestures are
// those of the device.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Engine.h"

namespace launcher {

struct DevicePreset {
  std::string_view name;         // e.g. "phone-1080p", "phone-1080p-landscape"
  std::string_view description;  // one line for the help
  int width;                     // screen pixels, as the device holds it
  int height;
  float dpi;
  engine::ScreenOrientation orientation;
  engine::RuntimePlatform platform;
};

/// Every preset: each handheld one in portrait, then turned to landscape; the desktop player last.
std::span<const DevicePreset> DevicePresets();
/// The preset named `name`, or none.
const DevicePreset* FindDevicePreset(std::string_view name);
/// The names, one preset per line with its screen and platform, for `launcher run --help`.
std::string DevicePresetListing();

/// The engine's screen and platform set as on `preset`; a size or density given overrides its own.
void ApplyDevicePreset(engine::EngineConfig& config, const DevicePreset& preset, std::optional<int> width = {},
                       std::optional<int> height = {}, std::optional<float> dpi = {});

}  // namespace launcher
