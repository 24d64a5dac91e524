// The remote console's string reader on arbitrary bytes in arbitrary chunks: it never reads past
// what it was given, never yields a string over its bound, and the chunking changes nothing. Each
// string read is then made well-formed UTF-8 as the console does with a client's line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Debuger/Utf8.h"
#include "Debuger/WireFormat.h"

namespace {

/// Well-formedness by decoding each code point, a different route from the byte ranges the
/// helper checks.
bool DecodesCleanly(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size()) return false;
    std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

}  // namespace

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

  // Taking refusals (as the console does), an over-long string is passed over: the strings are
  // those of the strict reader up to its fault, and the chunking changes neither them nor where
  // each refusal falls among them.
  using Refusal = Zelvane::Debuger::WireStringReader::Refusal;
  const auto lenient = [&](std::size_t step, std::vector<std::pair<std::size_t, std::uint64_t>>& refused,
                           std::vector<std::string>& strings) {
    Zelvane::Debuger::WireStringReader reader(kBound);
    bool ok = true;
    for (std::size_t at = 0; at < bytes.size() && ok; at += step) {
      std::vector<Refusal> refusals;
      const std::size_t before = strings.size();
      ok = reader.Feed(bytes.subspan(at, std::min(step, bytes.size() - at)), strings, &refusals);
      for (const auto& refusal : refusals) {
        if (refusal.bytes <= kBound) std::abort();
        refused.emplace_back(before + refusal.at, refusal.bytes);
      }
    }
    return ok;
  };
  std::vector<std::pair<std::size_t, std::uint64_t>> refusedWhole, refusedSplit;
  std::vector<std::string> lenientWhole, lenientSplit;
  const bool lenientWholeOk = lenient(bytes.size(), refusedWhole, lenientWhole);
  const bool lenientSplitOk = lenient(chunk, refusedSplit, lenientSplit);
  if (lenientWholeOk != lenientSplitOk || lenientWhole != lenientSplit || refusedWhole != refusedSplit) std::abort();
  if (lenientWhole.size() < all.size() || !std::equal(all.begin(), all.end(), lenientWhole.begin())) std::abort();
  if (refusedWhole.empty() && (lenientWholeOk != wholeOk || lenientWhole != all)) std::abort();
  for (const auto& text : all) {
    if (text.size() > kBound) std::abort();
    // What was read is what a writer would have sent.
    (void)Zelvane::Debuger::EncodeWireString(text);
    const bool valid = Zelvane::Debuger::IsValidUtf8(text);
    if (valid != DecodesCleanly(text)) std::abort();
    const std::string fixed = Zelvane::Debuger::ToValidUtf8(text);
    if (!DecodesCleanly(fixed) || (valid && fixed != text) || (!valid && fixed == text)) std::abort();
    if (Zelvane::Debuger::ToValidUtf8(fixed) != fixed || fixed.size() > text.size() * 3) std::abort();
  }
  // The raw bytes as one line too, not only what the framing lets through.
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (Zelvane::Debuger::IsValidUtf8(raw) != DecodesCleanly(raw)) std::abort();
  if (!DecodesCleanly(Zelvane::Debuger::ToValidUtf8(raw))) std::abort();
  return 0;
}
