// The remote console's wire format: a sequence of strings in both directions, each its length in
// bytes as an unsigned LEB128 number (seven bits a byte, least significant group first, the high
// bit set on every byte but the last; one to five bytes), then that many bytes of UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Debuger/RemoteProtocol.h"
#include "Main/InternalExport.h"

namespace Zelvane::Debuger {

/// Appends `text` in the wire format to `out`.
LAUNCHER_SHELL_INTERNAL_API void AppendWireString(std::string& out, std::string_view text);
/// `text` in the wire format.
LAUNCHER_SHELL_INTERNAL_API std::string EncodeWireString(std::string_view text);
/// Sends all of `bytes` on a connected socket; false once the peer is gone.
LAUNCHER_SHELL_INTERNAL_API bool SendAllOnSocket(int socket, std::string_view bytes);

/// Splits bytes as they arrive into strings. A length prefix of more than five bytes puts it in a
/// failed state for good, as does a length above the bound unless the caller takes refusals; the
/// text is stored as its bytes arrive, never reserved from what the prefix claims.
class LAUNCHER_SHELL_INTERNAL_API WireStringReader {
 public:
  /// A string over the bound, skipped: its length, and how many strings `Feed` had appended
  /// before it (its place among them).
  struct Refusal {
    std::size_t at = 0;
    std::uint64_t bytes = 0;
  };

  explicit WireStringReader(std::size_t maxBytes = RemoteProtocol::kMaxLineBytes) noexcept : maxBytes_(maxBytes) {}

  /// Takes the next bytes and appends every string they complete to `strings`. With `refusals`, a
  /// string over the bound is skipped (its prefix names its end, so the stream stays in step) and
  /// noted there; without, it is a fault. Returns false once the stream is malformed; nothing
  /// after the fault is read.
  bool Feed(std::span<const std::uint8_t> bytes, std::vector<std::string>& strings,
            std::vector<Refusal>* refusals = nullptr);
  /// Whether a malformed prefix was seen.
  bool Failed() const noexcept { return failed_; }
  /// Whether a string has begun and not yet ended (a peer leaving now left it unfinished).
  bool InString() const noexcept { return prefixBytes_ > 0 || inText_ || skipLeft_ > 0; }

 private:
  std::size_t maxBytes_;
  bool failed_ = false;
  bool inText_ = false;
  std::uint64_t skipLeft_ = 0;  // bytes of a refused string still to pass over
  int prefixBytes_ = 0;
  std::uint64_t length_ = 0;
  std::string text_;
};

}  // namespace Zelvane::Debuger
