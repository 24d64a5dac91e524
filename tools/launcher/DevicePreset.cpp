/*
 * Holds the table of simulated devices and copies a chosen one into the engine's configuration. A
 * caller finds a row by name, then hands it to ApplyDevicePreset with any sizes or density that
 * should replace the row's own. The help listing is built from the same table, so a row added
 * there can be chosen and is listed without further change.
 */
#include "DevicePreset.h"

#include <array>
#include <cstdio>

#include "engine/SystemInfo.h"

namespace launcher {
namespace {

using engine::RuntimePlatform;
using engine::ScreenOrientation;

constexpr ScreenOrientation kPortrait = ScreenOrientation::Portrait;
// Width and height in the rows below are already those of the named orientation, and nothing swaps
// them later, so a turned device needs its own row.
constexpr ScreenOrientation kLandscape = ScreenOrientation::LandscapeLeft;

// Densities are the common ones of each class of screen; the landscape rows are the portrait ones
// turned, so the same device reads the same scale either way up.
constexpr std::array kPresets = {
    DevicePreset{"phone-720p", "a small phone", 720, 1280, 320, kPortrait, RuntimePlatform::Android},
    DevicePreset{"phone-1080p", "a common phone", 1080, 1920, 440, kPortrait, RuntimePlatform::Android},
    DevicePreset{"phone-1440p", "a large, dense phone", 1440, 2560, 560, kPortrait, RuntimePlatform::Android},
    DevicePreset{"phone-1170p", "a phone of the other mobile platform", 1170, 2532, 460, kPortrait,
                 RuntimePlatform::IPhonePlayer},
    DevicePreset{"tablet-8in", "an 8-inch tablet", 1200, 1920, 280, kPortrait, RuntimePlatform::Android},
    DevicePreset{"tablet-10in", "a 10-inch tablet", 1600, 2560, 300, kPortrait, RuntimePlatform::Android},
    DevicePreset{"tablet-11in", "an 11-inch tablet of the other mobile platform", 1668, 2388, 264, kPortrait,
                 RuntimePlatform::IPhonePlayer},
    DevicePreset{"phone-720p-landscape", "a small phone, turned", 1280, 720, 320, kLandscape, RuntimePlatform::Android},
    DevicePreset{"phone-1080p-landscape", "a common phone, turned", 1920, 1080, 440, kLandscape,
                 RuntimePlatform::Android},
    DevicePreset{"phone-1440p-landscape", "a large, dense phone, turned", 2560, 1440, 560, kLandscape,
                 RuntimePlatform::Android},
    DevicePreset{"phone-1170p-landscape", "a phone of the other mobile platform, turned", 2532, 1170, 460, kLandscape,
                 RuntimePlatform::IPhonePlayer},
    DevicePreset{"tablet-8in-landscape", "an 8-inch tablet, turned", 1920, 1200, 280, kLandscape,
                 RuntimePlatform::Android},
    DevicePreset{"tablet-10in-landscape", "a 10-inch tablet, turned", 2560, 1600, 300, kLandscape,
                 RuntimePlatform::Android},
    DevicePreset{"tablet-11in-landscape", "an 11-inch tablet of the other mobile platform, turned", 2388, 1668, 264,
                 kLandscape, RuntimePlatform::IPhonePlayer},
    // A desktop player's window, which no one turns, at a doubled display's density rather than
    // a monitor's 96 dpi, at which the console's text, scaled for a player, would be 7 pixels high.
    DevicePreset{"desktop", "the desktop player", 1280, 720, 192, ScreenOrientation::AutoRotation,
                 RuntimePlatform::LinuxPlayer},
};

}  // namespace

// The table lasts as long as the program, so the span, and the pointers FindDevicePreset gives
// out, stay valid and are not the caller's to free.
std::span<const DevicePreset> DevicePresets() { return kPresets; }

// The match is exact, case included, and an unknown name gives null, which the caller must test
// for.
const DevicePreset* FindDevicePreset(std::string_view name) {
  for (const auto& preset : kPresets)
    if (preset.name == name) return &preset;
  return nullptr;
}

std::string DevicePresetListing() {
  std::string text;
  for (const auto& preset : kPresets) {
    char line[160];
    // The name is copied to get the terminating null that %s needs, while the description is
    // printed by its length instead. A line over 159 characters would be cut and lose its line
    // feed, so a much longer description needs a larger buffer; a name over 22 characters would
    // push its columns out of line.
    std::snprintf(line, sizeof line, "  %-22s %4d x %-4d %3.0f dpi  %-12s %.*s\n", std::string(preset.name).c_str(),
                  preset.width, preset.height, static_cast<double>(preset.dpi),
                  engine::RuntimePlatformName(preset.platform), static_cast<int>(preset.description.size()),
                  preset.description.data());
    text += line;
  }
  return text;
}

void ApplyDevicePreset(engine::EngineConfig& config, const DevicePreset& preset, std::optional<int> width,
                       std::optional<int> height, std::optional<float> dpi) {
  // Each override stands alone: phone-1080p with just a width of 800 becomes 800 by 1920. The
  // orientation still comes from the preset, even when the given sizes make the screen wider than
  // it is high.
  config.screenWidth = width.value_or(preset.width);
  config.screenHeight = height.value_or(preset.height);
  config.dpi = dpi.value_or(preset.dpi);
  config.orientation = preset.orientation;
  config.platform = preset.platform;
  // The presets stand for players, so the editor flag is cleared whatever the configuration held
  // before.
  config.isEditor = false;
}

}  // namespace launcher
