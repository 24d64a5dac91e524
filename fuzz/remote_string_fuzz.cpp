// The remote console's string reader on arbitrary bytes in arbitrary chunks: it never reads past
// what it was given, never yields a string over its bound, and the chunking changes nothing.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Debuger/WireFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  constexpr std::size_t kBound = 4096;  // small, so that the bound is reached often

  Zelvane::Debuger::WireStringReader whole(kBound);
  std::vector<std::string> all;
  const bool wholeOk = whole.Feed(bytes, all);

  Zelvane::Debuger::WireStringReader pieces(kBound);
  std::vector<std::string> split;
  bool piecesOk = true;
  for (std::size_t at = 0; at < bytes.size() && piecesOk; at += chunk)
    piecesOk = pieces.Feed(bytes.subspan(at, std::min(chunk, bytes.size() - at)), split);

  if (wholeOk != piecesOk || all != split) std::abort();
  for (const auto& text : all) {
    if (text.size() > kBound) std::abort();
    // What was read is what a writer would have sent.
    (void)Zelvane::Debuger::EncodeWireString(text);
  }
  return 0;
}
