/*
 * Reads, writes and signs a container of named assets: a fixed header, one record per asset with
 * its SHA-256 digest and data, and a closing signature block. Reading runs in one order, structure
 * first, then digests, then signature, and signing starts by reading the archive the same way.
 * WriteArchive produces an unsigned archive, and SignArchive swaps its last block for an Ed25519
 * one. The signature covers the stored digests and not the data itself, so the two checks only
 * protect the contents together. Internally, parsed names and data are spans into the caller's
 * buffer.
 */
#include "engine/ArchiveFormat.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>

#include "engine/Errors.h"

namespace engine {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'T', 'S', 'R', 'A'};
// Magic, format version and asset count, four bytes each.
constexpr std::size_t kHeaderSize = 4 + 4 + 4;
constexpr std::size_t kDigestSize = 32;
constexpr std::size_t kSignatureSize = 64;
// The smallest asset: a one-byte name, its kind, an empty data block and its digest. Bounding the
// count by this keeps a forged count from reserving more than the buffer could ever fill.
constexpr std::size_t kMinAssetSize = 2 + 1 + 1 + 4 + kDigestSize;

// These values are stored in archives, so renumbering them would change how existing files are
// read.
enum class SignatureScheme : std::uint8_t { Unsigned = 0, Ed25519 = 1 };
constexpr std::size_t kEd25519BlockSize = 1 + sizeof(ArchivePublicKey) + kSignatureSize;

using Digest = std::array<std::uint8_t, kDigestSize>;

// This deleter and the two below release OpenSSL handles on every return and throw; unique_ptr
// does not call them for null.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Fetched once: an implicit fetch on every digest would cost more than hashing a small asset.
const EVP_MD* Sha256() {
  // A failed fetch is remembered as null for the rest of the process, so users of this function
  // test for null.
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// The digest of one stored asset: the record's fixed part and name, then its data.
bool AssetDigest(EVP_MD_CTX* ctx, std::span<const std::uint8_t> record, std::span<const std::uint8_t> data,
                 Digest& out) {
  // The context can be reused from asset to asset because the init call resets it. The chain stops
  // at the first failing step, and empty data is skipped because its pointer may be null.
  unsigned int length = 0;
  return Sha256() != nullptr && EVP_DigestInit_ex(ctx, Sha256(), nullptr) == 1 &&
         EVP_DigestUpdate(ctx, record.data(), record.size()) == 1 &&
         (data.empty() || EVP_DigestUpdate(ctx, data.data(), data.size()) == 1) &&
         EVP_DigestFinal_ex(ctx, out.data(), &length) == 1 && length == out.size();
}

// OpenSSL queues an entry for every failure; ours are answered here, so none is left for the
// next caller to misread.
std::string TakeOpenSslError() {
  // This takes the oldest queued error, usually nearest the cause, before the rest are dropped.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown reason";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

Bio MemoryBio(std::string_view text) {
  // The BIO reads straight from `text` without copying, so the text must outlive it. The length
  // parameter is an int in which a negative value means "measure the string", hence the cap at
  // INT_MAX.
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX))));
}

Pkey Ed25519PublicKey(const ArchivePublicKey& key) {
  return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
}

bool VerifyEd25519(const ArchivePublicKey& key, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
  // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
  // call. OpenSSL returns 1 for a match, and 0 or a negative number otherwise, so only a
  // comparison with 1 is correct. A bad key, a failed allocation and a mismatch all come back as
  // false.
  const Pkey pkey = Ed25519PublicKey(key);
  const MdContext ctx(EVP_MD_CTX_new());
  const bool good =
      pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
  ERR_clear_error();
  return good;
}

// Reader and writer both ask here, so a new kind must be added to this test before archives can
// carry it.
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
    // The lowest code point that needs this many bytes; anything smaller is an overlong form. C0
    // 80 decodes to 0, below 0x80, and is refused.
    std::uint32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
      // A continuation byte with no lead before it, or a lead of 0xF8 and above.
      return false;
    }
    // The sequence must fit in what is left before its bytes are read.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 130, then 8364, which
      // is U+20AC.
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
  // The record stores the name length in 16 bits.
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
    // Comparing with what remains, instead of adding to the offset, cannot overflow and keeps the
    // offset within the buffer. On failure neither the cursor nor `out` changes.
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
    // Shifting makes the result independent of the machine's byte order: bytes 02 01 read as
    // 0x0102, or 258. The inner cast widens the byte first, since a byte promoted to int could
    // overflow when shifted by 24.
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
  // Nothing here checks bounds: the buffer must already hold the exact total and must not be
  // resized while the filler points into it.
  explicit Filler(Bytes& out) : at_(out.data()) {}

  template <typename T>
  void PutLittleEndian(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
  }
  // Lets the writer mark where a record starts, so that it can hash the bytes just written.
  std::uint8_t* At() const { return at_; }
  void Put(const void* bytes, std::size_t count) {
    // An empty source may have a null pointer, which memcpy does not accept even for zero bytes.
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

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // High half first, so 0x2f becomes "2f".
  for (const std::uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 15]};
  return text;
}

// One asset as stored: `record` runs from its name length to its data length, the span the
// digest covers together with `data`.
struct StoredAsset {
  // The name and data in here, like the two spans below, point into the parsed buffer, which must
  // outlive them.
  ArchiveEntryView view;
  std::span<const std::uint8_t> record;
  std::span<const std::uint8_t> digest;
};

// The key is copied so it can be compared as a whole with a trusted key; the signature value
// remains a span into the archive.
struct StoredSignature {
  ArchivePublicKey publicKey{};
  std::span<const std::uint8_t> value;
};

// What the signature signs: the context, the header, every digest in order, the scheme byte and
// the public key. Small, so signing and checking cost the same whatever the assets' size.
Bytes SignedMessage(std::span<const std::uint8_t> header, std::span<const StoredAsset> assets,
                    const ArchivePublicKey& publicKey) {
  // The 1 is the scheme byte. This sum must match the copies below exactly, because they write
  // through an iterator without checking the end.
  std::size_t size = kArchiveSignatureContext.size() + header.size() + 1 + publicKey.size();
  for (const StoredAsset& asset : assets) size += asset.digest.size();
  // Sized once and copied into: GCC 12 imagines overflows in a vector grown by inserts here.
  Bytes message(size);
  auto out = std::copy(kArchiveSignatureContext.begin(), kArchiveSignatureContext.end(), message.begin());
  out = std::copy(header.begin(), header.end(), out);
  // Digests go in by position, so reordering the assets breaks the signature just as changing one
  // does.
  for (const StoredAsset& asset : assets) out = std::copy(asset.digest.begin(), asset.digest.end(), out);
  *out++ = static_cast<std::uint8_t>(SignatureScheme::Ed25519);
  std::copy(publicKey.begin(), publicKey.end(), out);
  return message;
}

struct Parsed {
  std::vector<StoredAsset> assets;
  std::optional<StoredSignature> signature;
  std::span<const std::uint8_t> header;
  std::size_t signatureOffset = 0;  // where the signature block starts
};

// The structure alone: every length, name and kind, and the signature block's shape.
std::optional<Parsed> ParseStructure(std::span<const std::uint8_t> bytes, std::string& whyNot) {
  Cursor cursor(bytes);
  std::span<const std::uint8_t> magic;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  // The reads run left to right and stop at the first that fails, so the fields must be named in
  // stored order.
  if (!cursor.Take(kMagic.size(), magic) || !cursor.ReadLittleEndian(version) || !cursor.ReadLittleEndian(count)) {
    whyNot = "shorter than the " + std::to_string(kHeaderSize) + "-byte header";
    return std::nullopt;
  }
  if (!std::equal(magic.begin(), magic.end(), kMagic.begin())) {
    whyNot = "wrong magic";
    return std::nullopt;
  }
  if (version == 1) {
    whyNot = "format version 1 is no longer read: it carries no asset digests (pack the archive again)";
    return std::nullopt;
  }
  if (version != kArchiveFormatVersion) {
    whyNot = "unsupported format version " + std::to_string(version);
    return std::nullopt;
  }
  // The smallest asset takes 2 + 1 + 1 + 4 + 32 = 40 bytes, so 100 remaining bytes allow a count
  // of at most 2. Dividing avoids the overflow that multiplying the count could cause, and the
  // test must come before the reserves below.
  if (count > cursor.Remaining() / kMinAssetSize) {
    whyNot = "asset count " + std::to_string(count) + " cannot fit in " + std::to_string(cursor.Remaining()) + " bytes";
    return std::nullopt;
  }

  Parsed parsed;
  parsed.header = bytes.first(kHeaderSize);
  parsed.assets.reserve(count);
  // The views point into the input buffer, so they stay valid while the assets vector fills.
  std::unordered_set<std::string_view> names;
  names.reserve(count);
  for (std::uint32_t index = 0; index < count; ++index) {
    // Kept both for error messages and as the first byte of the span the digest covers.
    const std::size_t start = cursor.Offset();
    std::uint16_t nameLength = 0;
    std::span<const std::uint8_t> name;
    std::uint8_t kind = 0;
    std::uint32_t dataLength = 0;
    std::span<const std::uint8_t> digest;
    std::span<const std::uint8_t> data;
    if (!cursor.ReadLittleEndian(nameLength) || !cursor.Take(nameLength, name)) {
      whyNot = AssetContext(index, start) + "name runs past the end";
      return std::nullopt;
    }
    const std::string_view nameText(reinterpret_cast<const char*>(name.data()), name.size());
    // Checked before the name is used any further, so the message about repeats quotes only valid
    // UTF-8.
    if (const char* problem = NameProblem(nameText)) {
      whyNot = AssetContext(index, start) + problem;
      return std::nullopt;
    }
    if (!cursor.ReadLittleEndian(kind)) {
      whyNot = AssetContext(index, start) + "kind runs past the end";
      return std::nullopt;
    }
    // Must pass before the byte is cast to AssetKind below.
    if (!IsKnownKind(kind)) {
      whyNot = AssetContext(index, start) + "unknown kind " + std::to_string(kind);
      return std::nullopt;
    }
    if (!cursor.ReadLittleEndian(dataLength)) {
      whyNot = AssetContext(index, start) + "data length runs past the end";
      return std::nullopt;
    }
    // Cut here, before the digest is taken, because a digest cannot cover itself. For a one-byte
    // name the record is 2 + 1 + 1 + 4 = 8 bytes.
    const std::span<const std::uint8_t> record = bytes.subspan(start, cursor.Offset() - start);
    if (!cursor.Take(kDigestSize, digest)) {
      whyNot = AssetContext(index, start) + "digest runs past the end";
      return std::nullopt;
    }
    // A length of zero is valid and gives an empty span.
    if (!cursor.Take(dataLength, data)) {
      whyNot = AssetContext(index, start) + "data runs past the end";
      return std::nullopt;
    }
    // Names must be unique, so a lookup by name has a single answer.
    if (!names.insert(nameText).second) {
      whyNot = AssetContext(index, start) + "repeats the name \"" + std::string(nameText) + "\"";
      return std::nullopt;
    }
    parsed.assets.push_back({{nameText, static_cast<AssetKind>(kind), data}, record, digest});
  }

  // SignArchive cuts the archive at this offset to replace the block that follows.
  parsed.signatureOffset = cursor.Offset();
  std::uint8_t scheme = 0;
  // Even an unsigned archive ends with this byte, so a file cut off right after its last asset is
  // noticed.
  if (!cursor.ReadLittleEndian(scheme)) {
    whyNot = "signature block missing after the last asset";
    return std::nullopt;
  }
  if (scheme == static_cast<std::uint8_t>(SignatureScheme::Ed25519)) {
    std::span<const std::uint8_t> key;
    std::span<const std::uint8_t> value;
    if (!cursor.Take(sizeof(ArchivePublicKey), key) || !cursor.Take(kSignatureSize, value)) {
      whyNot = "signature runs past the end";
      return std::nullopt;
    }
    StoredSignature& signature = parsed.signature.emplace();
    std::copy(key.begin(), key.end(), signature.publicKey.begin());
    signature.value = value;
  } else if (scheme != static_cast<std::uint8_t>(SignatureScheme::Unsigned)) {
    whyNot = "unknown signature scheme " + std::to_string(scheme);
    return std::nullopt;
  }
  // Extra bytes would be covered by neither a digest nor the signature, so they are refused.
  if (cursor.Remaining() != 0) {
    whyNot = std::to_string(cursor.Remaining()) + " trailing bytes after the signature block";
    return std::nullopt;
  }
  return parsed;
}

// Returns the first problem in asset order, or nullopt when every digest matches.
std::optional<std::string> CheckDigests(std::span<const StoredAsset> assets) {
  const MdContext ctx(EVP_MD_CTX_new());
  Digest digest{};
  for (std::size_t index = 0; index < assets.size(); ++index) {
    const StoredAsset& asset = assets[index];
    // The context is tested inside the loop, so an archive with no assets passes without needing
    // one.
    if (!ctx || !AssetDigest(ctx.get(), asset.record, asset.view.data, digest)) {
      ERR_clear_error();
      return "cannot compute SHA-256 digests";
    }
    if (!std::equal(digest.begin(), digest.end(), asset.digest.begin())) {
      return "asset " + std::to_string(index) + " \"" + std::string(asset.view.name) +
             "\" is damaged: its SHA-256 digest does not match";
    }
  }
  return std::nullopt;
}

// Without a trusted key, unsigned archives pass and signed ones may carry any key, as long as the
// signature verifies. With one, the archive must be signed by exactly that key.
std::optional<std::string> CheckSignature(const Parsed& parsed, const ArchivePublicKey* trustedKey) {
  if (!parsed.signature) {
    if (trustedKey == nullptr) return std::nullopt;
    return "the archive is not signed, and only archives signed by the trusted key " +
           ArchiveKeyFingerprint(*trustedKey) + " are opened";
  }
  const StoredSignature& signature = *parsed.signature;
  // The key stored in the archive proves only that the archive agrees with itself; who signed it
  // is settled by this comparison.
  if (trustedKey != nullptr && signature.publicKey != *trustedKey) {
    return "the archive is signed by key " + ArchiveKeyFingerprint(signature.publicKey) + ", not by the trusted key " +
           ArchiveKeyFingerprint(*trustedKey);
  }
  // Checked even when no key is trusted: a signature that does not verify means damage all the same.
  if (!VerifyEd25519(signature.publicKey, SignedMessage(parsed.header, parsed.assets, signature.publicKey),
                     signature.value)) {
    return "the signature does not match the archive: it was altered after signing";
  }
  return std::nullopt;
}

std::optional<Parsed> Parse(std::span<const std::uint8_t> bytes, std::string& whyNot,
                            const ArchivePublicKey* trustedKey) {
  std::optional<Parsed> parsed = ParseStructure(bytes, whyNot);
  if (!parsed) return std::nullopt;
  // Digests come first because the signature vouches for the stored digests only: altered data
  // with its old digest would still pass CheckSignature.
  std::optional<std::string> problem = CheckDigests(parsed->assets);
  if (!problem) problem = CheckSignature(*parsed, trustedKey);
  if (problem) {
    whyNot = std::move(*problem);
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

// The returned names and data point into `bytes`, which must outlive them. On success `whyNot` is
// left as it was.
std::optional<std::vector<ArchiveEntryView>> ParseArchiveView(std::span<const std::uint8_t> bytes, std::string* whyNot,
                                                              const ArchivePublicKey* trustedKey) noexcept {
  // The only throw left is running out of memory, bounded by the input's size; it still means "no archive".
  try {
    std::string reason;
    std::optional<Parsed> parsed = Parse(bytes, reason, trustedKey);
    if (!parsed) {
      if (whyNot) *whyNot = std::move(reason);
      return std::nullopt;
    }
    std::vector<ArchiveEntryView> entries;
    entries.reserve(parsed->assets.size());
    for (const StoredAsset& asset : parsed->assets) entries.push_back(asset.view);
    return entries;
  } catch (...) {
    // An empty reason tells running out of memory apart from a refused archive, and clearing the
    // string cannot throw inside this noexcept function.
    if (whyNot) whyNot->clear();
    return std::nullopt;
  }
}

// Copies each name and data block, so the result does not depend on `bytes`. The copies can run
// out of memory after the parse succeeded, so they need their own try block.
std::optional<std::vector<ArchiveEntry>> ParseArchive(std::span<const std::uint8_t> bytes, std::string* whyNot,
                                                      const ArchivePublicKey* trustedKey) noexcept {
  auto views = ParseArchiveView(bytes, whyNot, trustedKey);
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

// Works in two passes: the first validates every entry and adds up the exact size, the second
// fills a buffer of that size. Bad entries are thus reported before the output is allocated.
Bytes WriteArchive(std::span<const ArchiveEntry> entries) {
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw ArgumentOutOfRangeError("entries", "An archive holds at most 4294967295 assets.");
  }
  std::size_t total = kHeaderSize + 1;  // the header and an unsigned signature block
  std::unordered_set<std::string_view> names;
  names.reserve(entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const ArchiveEntry& entry = entries[index];
    // Returns the exception instead of throwing it, so each throw stays visible where the check is
    // made.
    auto refuse = [index](std::string_view problem) {
      return ArgumentOutOfRangeError("entries", "Asset " + std::to_string(index) + ": " + std::string(problem) + ".");
    };
    if (const char* problem = NameProblem(entry.name)) throw refuse(problem);
    if (!IsKnownKind(static_cast<std::uint8_t>(entry.kind))) throw refuse("unknown kind");
    if (entry.data.size() > std::numeric_limits<std::uint32_t>::max())
      throw refuse("data longer than 4294967295 bytes");
    if (!names.insert(entry.name).second) throw refuse("repeats the name \"" + entry.name + "\"");
    // Must count the same fields the second pass writes. One asset named "a" with 3 data bytes
    // adds 40 + 3 to the initial 13, for 56 in all.
    const std::size_t fixedPart = 2 + entry.name.size() + 1 + 4 + kDigestSize;
    constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();
    // Written as subtractions so the test itself cannot wrap: the second one is reached only once
    // fixedPart is known to fit.
    if (fixedPart > kMaxSize - total || entry.data.size() > kMaxSize - total - fixedPart) {
      throw refuse("the archive would not fit in memory");
    }
    total += fixedPart + entry.data.size();
  }

  Bytes out(total);
  Filler filler(out);
  filler.Put(kMagic.data(), kMagic.size());
  // The number of bytes written follows the constant's own type, which must be 32 bits wide to
  // match the header size and the reader.
  filler.PutLittleEndian(kArchiveFormatVersion);
  filler.PutLittleEndian(static_cast<std::uint32_t>(entries.size()));
  const MdContext ctx(EVP_MD_CTX_new());
  for (const ArchiveEntry& entry : entries) {
    // Stays valid through the loop because the buffer is never resized.
    const std::uint8_t* record = filler.At();
    filler.PutLittleEndian(static_cast<std::uint16_t>(entry.name.size()));
    filler.Put(entry.name.data(), entry.name.size());
    filler.PutLittleEndian(static_cast<std::uint8_t>(entry.kind));
    filler.PutLittleEndian(static_cast<std::uint32_t>(entry.data.size()));
    Digest digest{};
    // Hashes the record as just written, the same bytes the reader will hash, before the digest is
    // placed after it.
    if (!ctx ||
        !AssetDigest(ctx.get(), std::span<const std::uint8_t>(record, static_cast<std::size_t>(filler.At() - record)),
                     entry.data, digest)) {
      throw Error("cannot compute a SHA-256 digest: " + TakeOpenSslError());
    }
    filler.Put(digest.data(), digest.size());
    filler.Put(entry.data.data(), entry.data.size());
  }
  filler.PutLittleEndian(static_cast<std::uint8_t>(SignatureScheme::Unsigned));
  return out;
}

// Accepts an unsigned archive or one signed by any key, and returns a copy with a new signature.
// An archive whose digests or present signature fail to verify is refused, so damage is not signed
// over.
Bytes SignArchive(std::span<const std::uint8_t> archive, std::string_view privateKeyPem) {
  std::string whyNot;
  const std::optional<Parsed> parsed = Parse(archive, whyNot, nullptr);
  if (!parsed) throw ArgumentOutOfRangeError("archive", "Not an archive: " + whyNot + ".");

  const Bio bio = MemoryBio(privateKeyPem);
  const Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) throw Error("the signing key is not a private key in PEM form: " + TakeOpenSslError());
  // Checked before the raw key is read, since the fixed key and signature sizes here fit only
  // Ed25519.
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    throw Error("the signing key is not an Ed25519 key (make one with: openssl genpkey -algorithm ed25519)");
  }
  ArchivePublicKey publicKey{};
  // Passed in as the room available and set by the call to the length written, which must fill the
  // array exactly; signatureLength below works the same way.
  std::size_t publicLength = publicKey.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &publicLength) != 1 ||
      publicLength != publicKey.size()) {
    throw Error("cannot read the signing key's public half: " + TakeOpenSslError());
  }

  // Built by the function the verifier uses, so both sides agree on the bytes.
  const Bytes message = SignedMessage(parsed->header, parsed->assets, publicKey);
  std::array<std::uint8_t, kSignatureSize> signature{};
  std::size_t signatureLength = signature.size();
  const MdContext ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &signatureLength, message.data(), message.size()) != 1 ||
      signatureLength != signature.size()) {
    throw Error("cannot sign the archive: " + TakeOpenSslError());
  }

  // Drops the old signature block, whether one scheme byte or a full signature. A 56-byte unsigned
  // archive keeps 55 bytes and gains 1 + 32 + 64, ending at 152.
  Bytes signedArchive(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(parsed->signatureOffset));
  signedArchive.reserve(signedArchive.size() + kEd25519BlockSize);
  signedArchive.push_back(static_cast<std::uint8_t>(SignatureScheme::Ed25519));
  signedArchive.insert(signedArchive.end(), publicKey.begin(), publicKey.end());
  signedArchive.insert(signedArchive.end(), signature.begin(), signature.end());
  return signedArchive;
}

// Returns the raw key bytes, or nullopt with the reason in `whyNot` when that is given.
std::optional<ArchivePublicKey> ReadArchivePublicKey(std::string_view pem, std::string* whyNot) {
  auto refuse = [whyNot](std::string reason) -> std::optional<ArchivePublicKey> {
    if (whyNot) *whyNot = std::move(reason);
    return std::nullopt;
  };
  const Bio bio = MemoryBio(pem);
  const Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return refuse("not a public key in PEM form: " + TakeOpenSslError());
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return refuse("not an Ed25519 public key");
  ArchivePublicKey raw{};
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) {
    return refuse("cannot read the public key: " + TakeOpenSslError());
  }
  return raw;
}

// A short name for a key in messages: the first 8 bytes of its SHA-256 digest, as 16 hex digits.
// Eight bytes identify a key to a reader but do not replace comparing whole keys.
std::string ArchiveKeyFingerprint(const ArchivePublicKey& key) {
  Digest digest{};
  unsigned int length = 0;
  if (Sha256() == nullptr || EVP_Digest(key.data(), key.size(), digest.data(), &length, Sha256(), nullptr) != 1) {
    ERR_clear_error();
    return Hex(std::span(key).first(8));  // still names the key, if less evenly
  }
  return Hex(std::span(digest).first(8));
}

}  // namespace engine
