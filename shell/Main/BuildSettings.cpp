/*
 * Exposes generated build constants through functions, so that users need not include the
 * generated header; the salt alone is converted, from hex text to bytes.
 */
#include "Main/BuildSettings.h"

#include "shell/BuildSettings.h"  // generated from the build settings

namespace Main::Settings {

std::string_view BundleNameAM() noexcept { return kBundleNameAM; }
std::string_view BundleKey() noexcept { return kBundleKey; }
std::string_view TrustedModuleKey() noexcept { return kTrustedModuleKey; }

std::array<std::uint8_t, 8> KeySalt() noexcept {
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);  // the build checks the digits
  };
  std::array<std::uint8_t, 8> salt{};
  for (std::size_t i = 0; i < salt.size(); ++i)
    salt[i] = static_cast<std::uint8_t>(nibble(kKeySaltHex[2 * i]) << 4 | nibble(kKeySaltHex[2 * i + 1]));
  return salt;
}

}  // namespace Main::Settings
