// Drives the envelope three ways, chosen by the first byte: opening arbitrary bytes, sealing and
// opening under a key of arbitrary length, and opening a sealed envelope with one byte changed.
// Whatever comes in, opening ends in the content that was sealed, in no content, or in one of
// the envelope's own errors; anything else aborts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "Main/AMComm/Encrypt.h"

using Main::AMComm::AES;

namespace {

const engine::Bytes& FixedKey() {
  static const engine::Bytes key(32, 0x5a);
  return key;
}

/// Opens `envelope`; aborts on an error that is not the envelope's. Returns the content, if any.
std::optional<engine::Bytes> OpenOrRefuse(std::span<const std::uint8_t> envelope, const engine::Bytes& key) {
  try {
    return AES::DecryptWithAes(envelope, key);
  } catch (const Main::AMComm::CryptoError&) {
  } catch (const engine::ArgumentNullError&) {
    if (!envelope.empty()) std::abort();
  } catch (const engine::Error& error) {
    if (std::strcmp(error.what(), "Corrupted data") != 0) std::abort();
  } catch (...) {
    std::abort();
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t mode = data[0] % 3;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);

  if (mode == 0) {
    OpenOrRefuse(rest, FixedKey());
    return 0;
  }
  if (mode == 1) {
    const std::size_t keyLength = std::min<std::size_t>(rest[0] % 40, rest.size() - 1);
    const engine::Bytes key(rest.begin() + 1, rest.begin() + 1 + static_cast<std::ptrdiff_t>(keyLength));
    const std::span<const std::uint8_t> content = rest.subspan(1 + keyLength);
    const bool validKey = keyLength == 16 || keyLength == 24 || keyLength == 32;
    if (content.empty() || keyLength == 0) return 0;
    try {
      const engine::Bytes sealed = AES::EncryptWithAes(content, key);
      if (!validKey) std::abort();
      const auto opened = AES::DecryptWithAes(sealed, key);
      if (!opened || !std::equal(opened->begin(), opened->end(), content.begin(), content.end())) std::abort();
    } catch (const Main::AMComm::CryptoError&) {
      if (validKey) std::abort();
    }
    return 0;
  }
  // One changed byte never opens to content.
  const std::size_t at = static_cast<std::size_t>(rest[0]) << 8 | rest[1];
  const std::uint8_t flip = rest[2] == 0 ? 1 : rest[2];
  if (rest.size() == 3) return 0;
  engine::Bytes sealed = AES::EncryptWithAes(rest.subspan(3), FixedKey());
  sealed[at % sealed.size()] ^= flip;
  if (OpenOrRefuse(sealed, FixedKey())) std::abort();
  return 0;
}
