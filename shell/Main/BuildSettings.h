// The build settings the shell shares with the packaging step (one source: the build's cache,
// see cmake/Settings.cmake). Secrets among them are never written to the log.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "Main/InternalExport.h"

namespace Main::Settings {

/// The entry module's asset path in the packaging step's output.
LAUNCHER_SHELL_INTERNAL_API std::string_view BundleNameAM() noexcept;
/// The password of the sealed bundle-information resource.
LAUNCHER_SHELL_INTERNAL_API std::string_view BundleKey() noexcept;
/// The 8-byte key-derivation salt of the sealed envelope.
LAUNCHER_SHELL_INTERNAL_API std::array<std::uint8_t, 8> KeySalt() noexcept;
/// The PEM public key entry modules must be signed with; empty when any intact module boots.
LAUNCHER_SHELL_INTERNAL_API std::string_view TrustedModuleKey() noexcept;

}  // namespace Main::Settings
