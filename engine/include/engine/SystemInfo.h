// What the machine the engine runs on reports about itself: the engine's own name and version,
// the device, the processor, the memory, the system language and the graphics device.
//
// Machine facts come from the operating system (uname, sysconf, /proc/cpuinfo, /proc/meminfo,
// /etc/machine-id, the locale). The engine draws without a graphics device of its own, so the
// graphics figures are fixed defaults that say so: a software device, vendor and ids 0, no
// graphics memory, one render target, and no optional feature supported.
#pragma once

#include <string>

#include "engine/App.h"
#include "engine/Export.h"

namespace engine {

/// The kind of device, as the engine names it.
enum class DeviceType { Unknown, Handheld, Console, Desktop };

/// The name of a platform value ("LinuxPlayer", "Android", ...).
TESSERA_ENGINE_API const char* RuntimePlatformName(RuntimePlatform platform) noexcept;
/// The name of a device type ("Desktop", "Handheld", ...).
TESSERA_ENGINE_API const char* DeviceTypeName(DeviceType type) noexcept;

class TESSERA_ENGINE_API SystemInfo {
 public:
  /// The engine's display name, "Tessera".
  static const char* EngineName() noexcept;
  /// The engine's version text.
  static const char* EngineVersion() noexcept;

  /// The system language's English name ("English", "Chinese", ...), "Unknown" when the locale names none.
  static std::string SystemLanguage();
  /// The language name for a locale text such as "zh_CN.UTF-8"; "Unknown" for "C", "POSIX" or an unknown code.
  static std::string LanguageOfLocale(const std::string& locale);

  /// The machine's product name, or "PC" when the firmware does not say.
  static std::string DeviceModel();
  /// The machine's host name.
  static std::string DeviceName();
  /// Handheld on the mobile platforms, Desktop otherwise.
  static DeviceType GetDeviceType();
  /// The machine id, stable across runs; empty when the system keeps none.
  static std::string DeviceUniqueIdentifier();
  /// The operating system's name, release and distribution.
  static std::string OperatingSystem();
  /// Processors online.
  static int ProcessorCount();
  /// The processor's model name, or the machine architecture when it is not reported.
  static std::string ProcessorType();
  /// Physical memory in megabytes.
  static int SystemMemorySize();

  /// Graphics device facts (fixed defaults, see the head of this file).
  static int GraphicsDeviceID() noexcept { return 0; }
  static std::string GraphicsDeviceName() { return "Tessera Software Device"; }
  static std::string GraphicsDeviceVendor() { return "Tessera"; }
  static int GraphicsDeviceVendorID() noexcept { return 0; }
  static std::string GraphicsDeviceVersion() { return "Software 1.0"; }
  /// Graphics memory in megabytes.
  static int GraphicsMemorySize() noexcept { return 0; }
  static int GraphicsShaderLevel() noexcept { return 0; }
  static int SupportedRenderTargetCount() noexcept { return 1; }
  static bool Supports3DTextures() noexcept { return false; }
  static bool SupportsComputeShaders() noexcept { return false; }
  static bool SupportsImageEffects() noexcept { return false; }
  static bool SupportsInstancing() noexcept { return false; }
  static bool SupportsShadows() noexcept { return false; }

  /// Sensors and actuators: present only on a phone, which this machine is not.
  static bool SupportsAccelerometer() noexcept { return false; }
  static bool SupportsGyroscope() noexcept { return false; }
  static bool SupportsLocationService() noexcept { return false; }
  static bool SupportsVibration() noexcept { return false; }
};

}  // namespace engine
