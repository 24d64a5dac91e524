// Opening large envelopes overlaps the two passes: this thread decrypts in 64 KiB steps straight
// into the result and publishes how far it got; a second thread hashes behind it while the bytes
// are still in cache. CBC decryption is several times faster than SHA-256 here, so opening then
// runs at about the digest's speed. Sealing cannot overlap: the digest leads the first block.
#include "Main/AMComm/Encrypt.h"

#include <sys/mman.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "Main/BuildSettings.h"

namespace Main::AMComm {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kHeaderLength = 1 + kDigestLength;  // format byte, digest
constexpr std::uint8_t kFormat = 1;
constexpr std::size_t kStep = std::size_t{64} * 1024;
/// Below this much content a second thread costs more than it saves.
constexpr std::size_t kOverlapFrom = std::size_t{2} * 1024 * 1024;
/// From this size buffers ask for huge pages: faulting in 4 KiB pages costs as much as decrypting them.
constexpr std::size_t kHugePagesFrom = std::size_t{4} * 1024 * 1024;

/// The library's reason for the failure it just reported, or `fallback` when it gave none.
[[noreturn]] void ThrowCryptoError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) throw CryptoError(fallback);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  throw CryptoError(text);
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// AES-128, -192 or -256 in CBC mode by the key's length (any other length gets AES-256, whose
// key-length check refuses it). Fetched once: an implicit fetch on every init would search the
// provider store each time.
const EVP_CIPHER* CbcCipherFor(std::size_t keySize) {
  static const EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  static const EVP_CIPHER* const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr);
  static const EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return keySize == 16 ? aes128 : keySize == 24 ? aes192 : aes256;
}

const EVP_MD* Sha256() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) ThrowCryptoError("SHA-256 is not available");
  return md;
}

/// A CBC context for `key` (its length picks AES-128, -192 or -256) and `iv`.
CipherContext MakeCipher(std::span<const std::uint8_t> key, const std::uint8_t* iv, bool encrypt) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) ThrowCryptoError("cannot create a cipher context");
  ERR_clear_error();
  const EVP_CIPHER* cipher = CbcCipherFor(key.size());
  if (cipher == nullptr) ThrowCryptoError("AES-CBC is not available");
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) {
    ThrowCryptoError("cannot set up the cipher");
  }
  // Any other length is the cipher's to refuse, so the error is its own.
  if (EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(std::min<std::size_t>(key.size(), INT_MAX))) != 1) {
    ThrowCryptoError("invalid key length");
  }
  if (EVP_CIPHER_get_iv_length(cipher) != static_cast<int>(kBlock))
    throw engine::Error("Invalid initialization vector");
  if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv, -1) != 1) ThrowCryptoError("cannot set the key");
  return ctx;
}

/// Runs `in` through the cipher into `out`; the library counts in int, so large inputs go in parts.
std::size_t Update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, std::span<const std::uint8_t> in) {
  constexpr std::size_t kMaxPart = std::size_t{1} << 30;
  std::size_t written = 0;
  while (!in.empty()) {
    const std::size_t part = std::min(in.size(), kMaxPart);
    int n = 0;
    if (EVP_CipherUpdate(ctx, out + written, &n, in.data(), static_cast<int>(part)) != 1) {
      ThrowCryptoError("cipher update failed");
    }
    written += static_cast<std::size_t>(n);
    in = in.subspan(part);
  }
  return written;
}

std::size_t Final(EVP_CIPHER_CTX* ctx, std::uint8_t* out) {
  int n = 0;
  if (EVP_CipherFinal_ex(ctx, out, &n) != 1) ThrowCryptoError("bad decrypt");
  return static_cast<std::size_t>(n);
}

class Digest {
 public:
  Digest() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), Sha256(), nullptr) != 1) ThrowCryptoError("cannot start SHA-256");
  }
  void Add(const std::uint8_t* data, std::size_t size) {
    if (size != 0 && EVP_DigestUpdate(ctx_.get(), data, size) != 1) ThrowCryptoError("SHA-256 update failed");
  }
  std::array<std::uint8_t, kDigestLength> Finish() {
    std::array<std::uint8_t, kDigestLength> out{};
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out.data(), &n) != 1 || n != kDigestLength) ThrowCryptoError("SHA-256 failed");
    return out;
  }

 private:
  DigestContext ctx_;
};

/// SHA-256 of a buffer that another thread is still filling from the front. The filler publishes
/// how many bytes are final; the hasher never reads past that. Destruction stops and joins it.
class TrailingDigest {
 public:
  /// Hashes on a second thread when `overlap`; otherwise, or with no thread to spare, in `Ready`.
  TrailingDigest(const std::uint8_t* data, bool overlap) : data_(data) {
    if (!overlap) return;
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // The filler hashes each step itself.
    }
  }
  ~TrailingDigest() {
    if (worker_.joinable()) {
      Publish(state_.load(std::memory_order_relaxed) & kCountMask, kAbort);
      worker_.join();
    }
  }
  TrailingDigest(const TrailingDigest&) = delete;
  TrailingDigest& operator=(const TrailingDigest&) = delete;

  /// The first `count` bytes are final.
  void Ready(std::size_t count) {
    if (worker_.joinable()) {
      Publish(count, 0);
    } else {
      inline_.Add(data_ + hashed_, count - hashed_);
      hashed_ = count;
    }
  }
  /// The digest of the first `count` bytes, all of them.
  std::array<std::uint8_t, kDigestLength> Finish(std::size_t count) {
    if (!worker_.joinable()) {
      Ready(count);
      return inline_.Finish();
    }
    Publish(count, kDone);
    worker_.join();
    if (!error_.empty()) throw CryptoError(error_);
    return result_;
  }

 private:
  static constexpr std::uint64_t kDone = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kAbort = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kCountMask = kAbort - 1;

  void Publish(std::size_t count, std::uint64_t flags) {
    state_.store(static_cast<std::uint64_t>(count) | flags, std::memory_order_release);
    state_.notify_one();
  }

  void Run() noexcept {
    try {
      Digest digest;
      std::size_t done = 0;
      for (;;) {
        const std::uint64_t state = state_.load(std::memory_order_acquire);
        if ((state & kAbort) != 0) return;
        const auto ready = static_cast<std::size_t>(state & kCountMask);
        if (ready > done) {
          digest.Add(data_ + done, ready - done);
          done = ready;
        } else if ((state & kDone) != 0) {
          result_ = digest.Finish();
          return;
        } else {
          state_.wait(state, std::memory_order_acquire);
        }
      }
    } catch (const std::exception& error) {
      error_ = error.what();
    }
  }

  const std::uint8_t* data_;
  std::atomic<std::uint64_t> state_{0};
  std::thread worker_;
  std::array<std::uint8_t, kDigestLength> result_{};
  std::string error_;
  Digest inline_;
  std::size_t hashed_ = 0;
};

/// An empty buffer with room for `capacity` bytes, backed by huge pages where the system grants
/// them. It is grown a step at a time just ahead of the cipher, so the zero fill and the page
/// faults of a large buffer are spread over the work instead of coming first.
engine::Bytes ReserveBuffer(std::size_t capacity) {
  engine::Bytes buffer;
  buffer.reserve(capacity);
  if (capacity >= kHugePagesFrom && buffer.data() != nullptr) {
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t huge = std::uintptr_t{2} * 1024 * 1024;
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + capacity) & ~(huge - 1);
    if (last > first) ::madvise(buffer.data() + (first - begin), last - first, MADV_HUGEPAGE);  // advice only
  }
  return buffer;
}

/// Room for `more` bytes after `used`, within the capacity reserved (never reallocates).
std::uint8_t* Grow(engine::Bytes& buffer, std::size_t used, std::size_t more) {
  buffer.resize(std::min(buffer.capacity(), used + more));
  return buffer.data() + used;
}

std::span<const std::uint8_t> Utf8(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

engine::Bytes Pbkdf2HmacSha1(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, int iterations,
                             std::size_t length) {
  if (password.size() > INT_MAX || salt.size() > INT_MAX || length > INT_MAX || iterations < 1) {
    throw engine::ArgumentOutOfRangeError("password", "The key derivation's arguments are out of range.");
  }
  engine::Bytes key(length);
  // The library wants a non-null pointer even for an empty password or salt.
  static const std::uint8_t none = 0;
  if (PKCS5_PBKDF2_HMAC(
          password.empty() ? reinterpret_cast<const char*>(&none) : reinterpret_cast<const char*>(password.data()),
          static_cast<int>(password.size()), salt.empty() ? &none : salt.data(), static_cast<int>(salt.size()),
          iterations, EVP_sha1(), static_cast<int>(length), key.data()) != 1) {
    ThrowCryptoError("key derivation failed");
  }
  return key;
}

engine::Bytes AES::KeySalt() {
  const auto salt = Main::Settings::KeySalt();
  return engine::Bytes(salt.begin(), salt.end());
}

engine::Bytes AES::GetKeyFromPassword(engine::TextArg password) { return GetKeyFromPassword(password, KeySalt()); }

engine::Bytes AES::GetKeyFromPassword(engine::TextArg password, engine::BytesArg salt) {
  if (!password) throw engine::ArgumentNullError("password");
  if (!salt) throw engine::ArgumentNullError("salt");
  if (salt->size() < 8) throw engine::ArgumentOutOfRangeError("salt", "Salt is not at least eight bytes.");
  return Pbkdf2HmacSha1(Utf8(*password), *salt, 100, 32);
}

engine::Bytes AES::EncryptWithAes(engine::BytesArg plainContent, engine::BytesArg key) {
  if (!plainContent || plainContent->empty()) throw engine::ArgumentNullError("plainText");
  if (!key || key->empty()) throw engine::ArgumentNullError("key");
  const std::span<const std::uint8_t> content = *plainContent;

  Digest digest;
  digest.Add(content.data(), content.size());
  const auto sum = digest.Finish();

  std::uint8_t iv[kBlock];
  if (RAND_bytes(iv, static_cast<int>(kBlock)) != 1) ThrowCryptoError("no random bytes for the IV");
  const CipherContext ctx = MakeCipher(*key, iv, true);

  const std::size_t innerLength = kHeaderLength + content.size();
  engine::Bytes out = ReserveBuffer(kBlock + (innerLength / kBlock + 1) * kBlock);
  std::memcpy(Grow(out, 0, kBlock), iv, kBlock);

  // The header and the first 15 content bytes fill three whole blocks; the rest of the content
  // goes through the cipher straight from the caller's buffer.
  std::uint8_t head[3 * kBlock];
  const std::size_t lead = std::min(content.size(), sizeof head - kHeaderLength);
  head[0] = kFormat;
  std::memcpy(head + 1, sum.data(), kDigestLength);
  std::memcpy(head + kHeaderLength, content.data(), lead);

  std::size_t at = kBlock;
  at += Update(ctx.get(), Grow(out, at, sizeof head), std::span<const std::uint8_t>(head, kHeaderLength + lead));
  for (std::span<const std::uint8_t> rest = content.subspan(lead); !rest.empty();) {
    const std::span<const std::uint8_t> step = rest.first(std::min(rest.size(), kStep));
    at += Update(ctx.get(), Grow(out, at, step.size() + kBlock), step);
    rest = rest.subspan(step.size());
  }
  at += Final(ctx.get(), Grow(out, at, kBlock));
  out.resize(at);  // the size reserved; the cipher has the last word
  return out;
}

std::optional<engine::Bytes> AES::DecryptWithAes(engine::BytesArg cipherText, engine::BytesArg key) {
  if (!cipherText || cipherText->empty()) throw engine::ArgumentNullError("cipherText");
  if (!key || key->empty()) throw engine::ArgumentNullError("Key");
  const std::span<const std::uint8_t> envelope = *cipherText;

  std::uint8_t iv[kBlock] = {};
  std::memcpy(iv, envelope.data(), std::min(envelope.size(), kBlock));
  const CipherContext ctx = MakeCipher(*key, iv, false);
  if (envelope.size() <= kBlock) return std::nullopt;  // nothing to decrypt
  const std::span<const std::uint8_t> body = envelope.subspan(kBlock);

  // The first four blocks hold the header and 15 content bytes; the cipher keeps the last block
  // of each update back until it has seen the padding, so they come out as 48 bytes.
  constexpr std::size_t kHead = 4 * kBlock;
  std::uint8_t head[kHead + kBlock];
  std::size_t headLength = Update(ctx.get(), head, body.first(std::min(body.size(), kHead)));
  if (headLength >= 1 && head[0] != kFormat) return std::nullopt;

  if (body.size() <= kHead) {
    headLength += Final(ctx.get(), head + headLength);
    if (headLength == 0 || head[0] != kFormat) return std::nullopt;
    if (headLength < kHeaderLength) throw engine::Error("Corrupted data");
    engine::Bytes content(head + kHeaderLength, head + headLength);
    Digest digest;
    digest.Add(content.data(), content.size());
    if (!CompareByteArray(digest.Finish(), std::span<const std::uint8_t>(head + 1, kDigestLength))) {
      throw engine::Error("Corrupted data");
    }
    return content;
  }

  // Here the head is 48 bytes: 33 header bytes, then the first 15 content bytes.
  if (headLength != 3 * kBlock) ThrowCryptoError("unexpected cipher output");
  const std::size_t lead = headLength - kHeaderLength;
  engine::Bytes content = ReserveBuffer(body.size() - kHeaderLength);  // content and padding at most
  std::memcpy(Grow(content, 0, lead), head + kHeaderLength, lead);
  std::size_t length = lead;
  {
    // Reads only bytes that Ready has published, through a pointer that growing never moves.
    TrailingDigest digest(content.data(), body.size() >= kOverlapFrom);
    for (std::span<const std::uint8_t> rest = body.subspan(kHead); !rest.empty();) {
      const std::span<const std::uint8_t> step = rest.first(std::min(rest.size(), kStep));
      length += Update(ctx.get(), Grow(content, length, step.size() + kBlock), step);
      digest.Ready(length);
      rest = rest.subspan(step.size());
    }
    length += Final(ctx.get(), Grow(content, length, kBlock));
    if (!CompareByteArray(digest.Finish(length), std::span<const std::uint8_t>(head + 1, kDigestLength))) {
      throw engine::Error("Corrupted data");
    }
  }
  content.resize(length);
  return content;
}

void AES::EncryptStream(const ReadStep& read, const std::function<void()>& rewind, const WriteStep& write,
                        engine::BytesArg key) {
  if (!key || key->empty()) throw engine::ArgumentNullError("key");
  std::vector<std::uint8_t> in(kStep), out(kStep + kBlock);
  Digest first;
  std::size_t length = 0;
  while (const std::size_t n = read(in)) {
    first.Add(in.data(), n);
    length += n;
  }
  if (length == 0) throw engine::ArgumentNullError("plainText");
  const auto sum = first.Finish();
  rewind();

  std::uint8_t iv[kBlock];
  if (RAND_bytes(iv, static_cast<int>(kBlock)) != 1) ThrowCryptoError("no random bytes for the IV");
  const CipherContext ctx = MakeCipher(*key, iv, true);
  write(std::span<const std::uint8_t>(iv, kBlock));
  std::uint8_t head[kHeaderLength];
  head[0] = kFormat;
  std::memcpy(head + 1, sum.data(), kDigestLength);
  write(std::span<const std::uint8_t>(out.data(), Update(ctx.get(), out.data(), head)));
  // The cipher pass hashes again: content that changed between the passes would seal to an
  // envelope whose digest does not match, which only the opener would find out.
  Digest second;
  std::size_t again = 0;
  while (const std::size_t n = read(in)) {
    second.Add(in.data(), n);
    again += n;
    write(std::span<const std::uint8_t>(out.data(), Update(ctx.get(), out.data(), std::span(in).first(n))));
  }
  if (again != length || second.Finish() != sum) throw engine::Error("the content changed while it was being sealed");
  write(std::span<const std::uint8_t>(out.data(), Final(ctx.get(), out.data())));
}

bool AES::DecryptStream(const ReadStep& read, const WriteStep& write, engine::BytesArg key) {
  if (!key || key->empty()) throw engine::ArgumentNullError("Key");
  std::vector<std::uint8_t> in(kStep), out(kStep + kBlock);
  // Fills `buffer` as far as the stream goes; the count.
  auto fill = [&read](std::span<std::uint8_t> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
      const std::size_t n = read(buffer.subspan(got));
      if (n == 0) break;
      got += n;
    }
    return got;
  };
  std::uint8_t iv[kBlock] = {};
  const std::size_t ivLength = fill(std::span<std::uint8_t>(iv, kBlock));
  if (ivLength == 0) throw engine::ArgumentNullError("cipherText");
  const CipherContext ctx = MakeCipher(*key, iv, false);

  // The same checks in the same order as DecryptWithAes: the format byte as soon as it is out, then
  // the padding, the header's length and the digest at the end.
  std::uint8_t head[kHeaderLength];
  std::size_t headLength = 0;
  std::size_t bodyLength = 0;
  Digest digest;
  auto take = [&](const std::uint8_t* data, std::size_t size) {
    const std::size_t toHead = std::min(size, kHeaderLength - headLength);
    std::memcpy(head + headLength, data, toHead);
    headLength += toHead;
    if (size > toHead) {
      digest.Add(data + toHead, size - toHead);
      write(std::span<const std::uint8_t>(data + toHead, size - toHead));
    }
  };
  while (const std::size_t n = fill(in)) {
    bodyLength += n;
    take(out.data(), Update(ctx.get(), out.data(), std::span(in).first(n)));
    if (headLength >= 1 && head[0] != kFormat) return false;
  }
  if (bodyLength == 0) return false;  // nothing to decrypt
  take(out.data(), Final(ctx.get(), out.data()));
  if (headLength == 0 || head[0] != kFormat) return false;
  if (headLength < kHeaderLength) throw engine::Error("Corrupted data");
  if (!CompareByteArray(digest.Finish(), std::span<const std::uint8_t>(head + 1, kDigestLength))) {
    throw engine::Error("Corrupted data");
  }
  return true;
}

bool AES::CompareByteArray(engine::BytesArg array1, engine::BytesArg array2) {
  if (array1 && array2 && array1->data() == array2->data() && array1->size() == array2->size()) return true;
  if (!array1 && !array2) return true;  // the same (missing) array
  if (!array1 || !array2) return false;
  if (array1->size() != array2->size()) return false;
  for (std::size_t i = 0; i < array1->size(); ++i) {
    if ((*array1)[i] != (*array2)[i]) return false;
  }
  return true;
}

std::int32_t StreamEx::Read(std::istream* stream, std::ostream* output) {
  if (stream == nullptr || output == nullptr) throw engine::NullReferenceError();
  thread_local std::unique_ptr<char[]> buffer;
  constexpr std::streamsize kSize = 65536;
  if (!buffer) buffer = std::make_unique<char[]>(kSize);
  std::int64_t total = 0;
  for (;;) {
    stream->read(buffer.get(), kSize);
    const std::streamsize n = stream->gcount();
    if (n <= 0) break;
    output->write(buffer.get(), n);
    total += n;
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

}  // namespace Main::AMComm
