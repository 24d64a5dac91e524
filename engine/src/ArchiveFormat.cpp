#include "engine/ArchiveFormat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "engine/Errors.h"

namespace engine {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'T', 'S', 'R', 'A'};
constexpr std::size_t kHeaderSize = 4 + 4 + 4;
// The smallest asset: a one-byte name, its kind and an empty data block. Bounding the count by
// this keeps a forged count from reserving more than the buffer could ever fill.
constexpr std::size_t kMinAssetSize = 2 + 1 + 1 + 4;

bool IsKnownKind(std::uint8_t kind) {
  return kind == static_cast<std::uint8_t>(AssetKind::RawBytes) ||
         kind == static_cast<std::uint8_t>(AssetKind::Texture);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    std::uint32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The rules on one asset that reader and writer share; null when the asset is fine.
const char* NameProblem(std::string_view name) {
  if (name.empty()) return "empty name";
  if (name.size() > std::numeric_limits<std::uint16_t>::max()) return "name longer than 65535 bytes";
  if (!IsValidUtf8(name)) return "name is not valid UTF-8";
  return nullptr;
}

// A cursor that never reads a byte it has not first checked is there.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Remaining() const { return bytes_.size() - offset_; }
  std::size_t Offset() const { return offset_; }

  bool Take(std::size_t count, std::span<const std::uint8_t>& out) {
    if (count > Remaining()) return false;
    out = bytes_.subspan(offset_, count);
    offset_ += count;
    return true;
  }

  template <typename T>
  bool ReadLittleEndian(T& out) {
    std::span<const std::uint8_t> raw;
    if (!Take(sizeof(T), raw)) return false;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<T>(raw[i]) << (8 * i));
    out = value;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// Fills a buffer sized in advance; the writer counts every byte before it writes one.
class Filler {
 public:
  explicit Filler(Bytes& out) : at_(out.data()) {}

  template <typename T>
  void PutLittleEndian(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void Put(const void* bytes, std::size_t count) {
    if (count == 0) return;
    std::memcpy(at_, bytes, count);
    at_ += count;
  }

 private:
  std::uint8_t* at_;
};

std::string AssetContext(std::uint32_t index, std::size_t offset) {
  return "asset " + std::to_string(index) + " at byte " + std::to_string(offset) + ": ";
}

std::optional<std::vector<ArchiveEntryView>> Parse(std::span<const std::uint8_t> bytes, std::string& whyNot) {
  Cursor cursor(bytes);
  std::span<const std::uint8_t> magic;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!cursor.Take(kMagic.size(), magic) || !cursor.ReadLittleEndian(version) || !cursor.ReadLittleEndian(count)) {
    whyNot = "shorter than the " + std::to_string(kHeaderSize) + "-byte header";
    return std::nullopt;
  }
  if (!std::equal(magic.begin(), magic.end(), kMagic.begin())) {
    whyNot = "wrong magic";
    return std::nullopt;
  }
  if (version != kArchiveFormatVersion) {
    whyNot = "unsupported format version " + std::to_string(version);
    return std::nullopt;
  }
  if (count > cursor.Remaining() / kMinAssetSize) {
    whyNot = "asset count " + std::to_string(count) + " cannot fit in " + std::to_string(cursor.Remaining()) +
             " bytes";
    return std::nullopt;
  }

  std::vector<ArchiveEntryView> entries;
  entries.reserve(count);
  std::unordered_set<std::string_view> names;
  names.reserve(count);
  for (std::uint32_t index = 0; index < count; ++index) {
    const std::size_t start = cursor.Offset();
    std::uint16_t nameLength = 0;
    std::span<const std::uint8_t> name;
    std::uint8_t kind = 0;
    std::uint32_t dataLength = 0;
    std::span<const std::uint8_t> data;
    if (!cursor.ReadLittleEndian(nameLength) || !cursor.Take(nameLength, name)) {
      whyNot = AssetContext(index, start) + "name runs past the end";
      return std::nullopt;
    }
    const std::string_view nameText(reinterpret_cast<const char*>(name.data()), name.size());
    if (const char* problem = NameProblem(nameText)) {
      whyNot = AssetContext(index, start) + problem;
      return std::nullopt;
    }
    if (!cursor.ReadLittleEndian(kind)) {
      whyNot = AssetContext(index, start) + "kind runs past the end";
      return std::nullopt;
    }
    if (!IsKnownKind(kind)) {
      whyNot = AssetContext(index, start) + "unknown kind " + std::to_string(kind);
      return std::nullopt;
    }
    if (!cursor.ReadLittleEndian(dataLength) || !cursor.Take(dataLength, data)) {
      whyNot = AssetContext(index, start) + "data runs past the end";
      return std::nullopt;
    }
    if (!names.insert(nameText).second) {
      whyNot = AssetContext(index, start) + "repeats the name \"" + std::string(nameText) + "\"";
      return std::nullopt;
    }
    entries.push_back({nameText, static_cast<AssetKind>(kind), data});
  }
  if (cursor.Remaining() != 0) {
    whyNot = std::to_string(cursor.Remaining()) + " trailing bytes after the last asset";
    return std::nullopt;
  }
  return entries;
}

}  // namespace

std::optional<std::vector<ArchiveEntryView>> ParseArchiveView(std::span<const std::uint8_t> bytes,
                                                              std::string* whyNot) noexcept {
  // The only throw left is running out of memory, bounded by the input's size; it still means "no archive".
  try {
    std::string reason;
    auto entries = Parse(bytes, reason);
    if (!entries && whyNot) *whyNot = std::move(reason);
    return entries;
  } catch (...) {
    if (whyNot) whyNot->clear();
    return std::nullopt;
  }
}

std::optional<std::vector<ArchiveEntry>> ParseArchive(std::span<const std::uint8_t> bytes,
                                                      std::string* whyNot) noexcept {
  auto views = ParseArchiveView(bytes, whyNot);
  if (!views) return std::nullopt;
  try {
    std::vector<ArchiveEntry> entries;
    entries.reserve(views->size());
    for (const auto& view : *views) {
      entries.push_back({std::string(view.name), view.kind, Bytes(view.data.begin(), view.data.end())});
    }
    return entries;
  } catch (...) {
    if (whyNot) whyNot->clear();
    return std::nullopt;
  }
}

Bytes WriteArchive(std::span<const ArchiveEntry> entries) {
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw ArgumentOutOfRangeError("entries", "An archive holds at most 4294967295 assets.");
  }
  std::size_t total = kHeaderSize;
  std::unordered_set<std::string_view> names;
  names.reserve(entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const ArchiveEntry& entry = entries[index];
    auto refuse = [index](std::string_view problem) {
      return ArgumentOutOfRangeError("entries", "Asset " + std::to_string(index) + ": " + std::string(problem) + ".");
    };
    if (const char* problem = NameProblem(entry.name)) throw refuse(problem);
    if (!IsKnownKind(static_cast<std::uint8_t>(entry.kind))) throw refuse("unknown kind");
    if (entry.data.size() > std::numeric_limits<std::uint32_t>::max()) throw refuse("data longer than 4294967295 bytes");
    if (!names.insert(entry.name).second) throw refuse("repeats the name \"" + entry.name + "\"");
    const std::size_t fixedPart = 2 + entry.name.size() + 1 + 4;
    constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();
    if (fixedPart > kMaxSize - total || entry.data.size() > kMaxSize - total - fixedPart) {
      throw refuse("the archive would not fit in memory");
    }
    total += fixedPart + entry.data.size();
  }

  Bytes out(total);
  Filler filler(out);
  filler.Put(kMagic.data(), kMagic.size());
  filler.PutLittleEndian(kArchiveFormatVersion);
  filler.PutLittleEndian(static_cast<std::uint32_t>(entries.size()));
  for (const ArchiveEntry& entry : entries) {
    filler.PutLittleEndian(static_cast<std::uint16_t>(entry.name.size()));
    filler.Put(entry.name.data(), entry.name.size());
    filler.PutLittleEndian(static_cast<std::uint8_t>(entry.kind));
    filler.PutLittleEndian(static_cast<std::uint32_t>(entry.data.size()));
    filler.Put(entry.data.data(), entry.data.size());
  }
  return out;
}

}  // namespace engine
