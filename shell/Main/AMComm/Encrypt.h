// The sealed envelope: a password-derived AES key and a self-checking CBC container.
//
//   envelope  IV (16 random bytes, in the clear) | AES-CBC with PKCS#7 over the inner block
//   inner     format byte 1 | SHA-256 of the content (32) | content (at least 1 byte)
//
// so L content bytes seal to 16 + 16 * (floor((33 + L) / 16) + 1) bytes. A first inner byte other
// than 1 opens to no content without an error, which is how most wrong keys end; the padding and
// the digest catch the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "Main/Export.h"
#include "engine/Errors.h"
#include "engine/Nullable.h"

namespace Main::AMComm {

/// An error the cryptographic library raised, with its own reason text.
class LAUNCHER_SHELL_API CryptoError : public engine::Error {
 public:
  explicit CryptoError(const std::string& message) : engine::Error(message) {}
  const char* TypeName() const noexcept override { return "CryptoError"; }
};

/// PBKDF2 (RFC 8018) with HMAC-SHA1: `length` bytes from `password` and `salt`; no argument checks.
LAUNCHER_SHELL_API engine::Bytes Pbkdf2HmacSha1(std::span<const std::uint8_t> password,
                                                std::span<const std::uint8_t> salt, int iterations, std::size_t length);

/// Password-keyed sealing and opening of envelopes; stateless, safe on any thread.
class LAUNCHER_SHELL_API AES {
 public:
  /// Does nothing: every operation is static.
  AES() = default;

  /// The 32-byte key derived from `password` with the built-in salt.
  static engine::Bytes GetKeyFromPassword(engine::TextArg password);
  /// The 32-byte key derived from `password` and `salt` (at least 8 bytes).
  static engine::Bytes GetKeyFromPassword(engine::TextArg password, engine::BytesArg salt);
  /// A new envelope around `plainContent` under a 16-, 24- or 32-byte `key`.
  static engine::Bytes EncryptWithAes(engine::BytesArg plainContent, engine::BytesArg key);
  /// The content of the envelope `cipherText`, or none when its format byte is not 1.
  static std::optional<engine::Bytes> DecryptWithAes(engine::BytesArg cipherText, engine::BytesArg key);

  /// Fills the buffer with the next bytes of a stream and returns how many; 0 at its end.
  using ReadStep = std::function<std::size_t(std::span<std::uint8_t>)>;
  /// Takes the next bytes of output.
  using WriteStep = std::function<void(std::span<const std::uint8_t>)>;
  /// The same envelope as EncryptWithAes for content too large to hold: `read` delivers the
  /// content once for the digest and, after `rewind`, again through the cipher; the envelope goes
  /// to `write` in steps. A second reading that differs from the first is an error.
  static void EncryptStream(const ReadStep& read, const std::function<void()>& rewind, const WriteStep& write,
                            engine::BytesArg key);
  /// DecryptWithAes for envelopes too large to hold: the content goes to `write` as it opens, so
  /// it is the caller's to discard unless this returns true; false where DecryptWithAes gives none.
  static bool DecryptStream(const ReadStep& read, const WriteStep& write, engine::BytesArg key);

 private:
  friend struct AESTestAccess;

  /// Whether both arrays hold the same bytes; stops at the first difference.
  static bool CompareByteArray(engine::BytesArg array1, engine::BytesArg array2);
  /// A fresh copy of the built-in 8-byte salt.
  static engine::Bytes KeySalt();
};

/// Copying what remains of one stream into another.
class LAUNCHER_SHELL_API StreamEx {
 public:
  /// Copies the rest of `stream` to `output` through a per-thread 64 KiB buffer; returns the count
  /// (saturated at the largest int32). A missing stream is a NullReferenceError.
  static std::int32_t Read(std::istream* stream, std::ostream* output);
};

}  // namespace Main::AMComm
