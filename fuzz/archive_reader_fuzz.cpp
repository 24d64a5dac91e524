// Feeds arbitrary bytes to the asset archive reader. Whatever it accepts must be canonical: it
// writes back to the very same bytes and parses again to the same entries.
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
  if (!std::equal(written.begin(), written.end(), input.begin(), input.end())) std::abort();
  const auto again = engine::ParseArchive(written);
  if (!again || *again != *entries) std::abort();
  return 0;
}
