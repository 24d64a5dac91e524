#include "Main/AMComm/Crc32.h"

#include "Main/AMComm/Crc32Fold.h"
#include "engine/Errors.h"

namespace Main::AMComm {
namespace {

/// The `len` bytes from `off`, or the out-of-range error; 64-bit so that off + len cannot wrap.
std::span<const std::uint8_t> Range(std::span<const std::uint8_t> bytes, std::int64_t off, std::int64_t len) {
  if (off < 0 || len < 0 || off + len > static_cast<std::int64_t>(bytes.size())) {
    throw engine::ArgumentOutOfRangeError();
  }
  return bytes.subspan(static_cast<std::size_t>(off), static_cast<std::size_t>(len));
}

inline std::span<const std::uint8_t> Present(engine::BytesArg content) {
  if (!content) [[unlikely]]
    throw engine::ArgumentNullError("GetBytesCRC32 content is Null");
  return *content;
}

/// The finished value `crc` continued over `bytes`.
inline std::uint32_t Continue(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept {
  return detail::CrcUpdate(crc ^ Crc32::CrcSeed, bytes.data(), bytes.size()) ^ Crc32::CrcSeed;
}

}  // namespace

// Each static call keeps its register on its own stack rather than in one instance shared under
// a process-wide lock. Such an instance's value never outlives a call and no caller can reach it,
// so the results and the order of the checks are the same; but concurrent callers do not wait on
// each other, and a short input does not pay more for the lock than for the CRC.

std::uint32_t Crc32::GetStringCRC32(engine::TextArg content) {
  if (!content || content->empty()) [[unlikely]]
    throw engine::ArgumentNullError("GetStringCRC32 content is Null");
  // std::string_view already holds UTF-8, so its bytes are fed as they are.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
  return Continue(0, bytes);
}

std::uint32_t Crc32::GetBytesCRC32(engine::BytesArg content) { return Continue(0, Present(content)); }

std::uint32_t Crc32::GetBytesCRC32(engine::BytesArg content, std::int32_t offset) {
  const std::span<const std::uint8_t> bytes = Present(content);
  return Continue(0, Range(bytes, offset, static_cast<std::int64_t>(bytes.size()) - offset));
}

std::uint32_t Crc32::GetBytesCRC32(engine::BytesArg content, std::int32_t offset, std::int32_t len) {
  return Continue(0, Range(Present(content), offset, len));
}

std::string Crc32::ToText(std::uint32_t crc) { return std::to_string(crc); }

void Crc32::Update(std::int32_t bval) noexcept {
  const std::uint32_t reg = crc_ ^ CrcSeed;
  crc_ = CrcTable[(reg ^ static_cast<std::uint32_t>(bval)) & 0xFFu] ^ (reg >> 8) ^ CrcSeed;
}

void Crc32::Update(engine::BytesArg buffer) {
  if (!buffer) throw engine::NullReferenceError();
  crc_ = Continue(crc_, *buffer);
}

void Crc32::Update(engine::BytesArg buf, std::int32_t off, std::int32_t len) {
  if (!buf) throw engine::ArgumentNullError("buf");
  crc_ = Continue(crc_, Range(*buf, off, len));
}

}  // namespace Main::AMComm
