// Feeds arbitrary bytes to the asset archive reader. Whatever it accepts must be canonical: it
// writes back to the very same bytes (up to a signature, which the writer does not make) and
// parses again to the same entries.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/ArchiveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto entries = engine::ParseArchive(input);
  const auto views = engine::ParseArchiveView(input);
  if (entries.has_value() != views.has_value()) std::abort();
  if (!entries) return 0;
  if (entries->size() != views->size()) std::abort();

  const engine::Bytes written = engine::WriteArchive(*entries);
  // A signed archive is the unsigned one with its last byte, "unsigned", replaced by the
  // 97-byte Ed25519 block.
  const bool same = std::equal(written.begin(), written.end(), input.begin(), input.end());
  const bool signedSame = input.size() == written.size() + 96 && input[written.size() - 1] == 1 &&
                          std::equal(written.begin(), written.end() - 1, input.begin());
  if (!same && !signedSame) std::abort();
  const auto again = engine::ParseArchive(written);
  if (!again || *again != *entries) std::abort();
  return 0;
}
