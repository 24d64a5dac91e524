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

std::span<const std::uint8_t> Present(const engine::BytesArg& content) {
  if (!content) throw engine::ArgumentNullError("GetBytesCRC32 content is Null");
  return *content;
}

}  // namespace

std::mutex Crc32::locker;
std::optional<Crc32> Crc32::_instance;

Crc32& Crc32::Instance() {
  if (!_instance) _instance.emplace();
  return *_instance;
}

void Crc32::Feed(std::span<const std::uint8_t> bytes) noexcept {
  crc_ = detail::CrcUpdate(crc_ ^ CrcSeed, bytes.data(), bytes.size()) ^ CrcSeed;
}

std::uint32_t Crc32::GetStringCRC32(engine::TextArg content) {
  if (!content || content->empty()) throw engine::ArgumentNullError("GetStringCRC32 content is Null");
  // std::string_view already holds UTF-8, so its bytes are fed as they are.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
  std::lock_guard lock(locker);
  Crc32& shared = Instance();
  shared.Value(0);
  shared.Feed(bytes);
  return shared.Value();
}

std::uint32_t Crc32::GetBytesCRC32(engine::BytesArg content) {
  const std::span<const std::uint8_t> bytes = Present(content);
  std::lock_guard lock(locker);
  Crc32& shared = Instance();
  shared.Value(0);
  shared.Feed(bytes);
  return shared.Value();
}

std::uint32_t Crc32::GetBytesCRC32(engine::BytesArg content, std::int32_t offset) {
  const std::span<const std::uint8_t> bytes = Present(content);
  std::lock_guard lock(locker);
  Crc32& shared = Instance();
  shared.Value(0);
  shared.Feed(Range(bytes, offset, static_cast<std::int64_t>(bytes.size()) - offset));
  return shared.Value();
}

std::uint32_t Crc32::GetBytesCRC32(engine::BytesArg content, std::int32_t offset, std::int32_t len) {
  const std::span<const std::uint8_t> bytes = Present(content);
  std::lock_guard lock(locker);
  Crc32& shared = Instance();
  shared.Value(0);
  shared.Feed(Range(bytes, offset, len));
  return shared.Value();
}

std::string Crc32::ToText(std::uint32_t crc) { return std::to_string(crc); }

void Crc32::Update(std::int32_t bval) noexcept {
  const std::uint32_t reg = crc_ ^ CrcSeed;
  crc_ = CrcTable[(reg ^ static_cast<std::uint32_t>(bval)) & 0xFFu] ^ (reg >> 8) ^ CrcSeed;
}

void Crc32::Update(engine::BytesArg buffer) {
  if (!buffer) throw engine::NullReferenceError();
  Feed(*buffer);
}

void Crc32::Update(engine::BytesArg buf, std::int32_t off, std::int32_t len) {
  if (!buf) throw engine::ArgumentNullError("buf");
  Feed(Range(*buf, off, len));
}

}  // namespace Main::AMComm
