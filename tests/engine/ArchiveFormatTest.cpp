/*
 * Checks that the archive writer, reader and signer agree on one byte layout and that damaged or
 * wrongly signed input is refused with a reason. Well-formed archives come from WriteArchive and
 * are read back with ParseArchive or ParseArchiveView, while malformed ones are put together by
 * hand with ByteBuilder. SignArchive turns a written archive into a signed one, and the trust test
 * then reads it with or without a trusted key. SampleEntries is the shared input, and several
 * tests rely on its order, sizes and contents.
 */
#include "engine/ArchiveFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TestKeys.h"
#include "engine/Errors.h"

namespace engine {
namespace {

// Hand-assembles archive bytes, so malformed inputs read as their layout.
class ByteBuilder {
 public:
  // Appends the raw characters with no length before them, so a caller that needs a length prefix
  // writes it first, and may write a wrong one on purpose.
  ByteBuilder& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  ByteBuilder& U8(std::uint8_t value) { return Le(value, 1); }
  ByteBuilder& U16(std::uint16_t value) { return Le(value, 2); }
  ByteBuilder& U32(std::uint32_t value) { return Le(value, 4); }
  ByteBuilder& Zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  // Writes the 12 bytes that open an archive: magic, current version and asset count. The count is
  // taken as given and is not checked against the assets added later.
  ByteBuilder& Header(std::uint32_t count) { return Text("TSRA").U32(kArchiveFormatVersion).U32(count); }
  /// An asset under a zero digest: the structure is read before any digest is checked.
  ByteBuilder& Asset(std::string_view name, std::uint8_t kind, std::string_view data) {
    // An asset takes 2 + name + 1 + 4 + 32 + data bytes, so the smallest one, with a one-byte name
    // and no data, takes 40. The count cases below are built around that figure.
    U16(static_cast<std::uint16_t>(name.size())).Text(name).U8(kind);
    return U32(static_cast<std::uint32_t>(data.size())).Zeros(32).Text(data);
  }
  /// The signature block of an unsigned archive.
  ByteBuilder& End() { return U8(0); }
  Bytes Build() const { return bytes_; }

 private:
  // Emits the low byte first whatever the host's byte order: U32(2) gives 02 00 00 00. Every
  // integer of the hand-made layout goes through here.
  ByteBuilder& Le(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes bytes_;
};

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The order matters to the tests: "splash.png" has to stay at index 1, because the damage test
// expects "asset 1" in its message, and the last entry covers data of zero length. The literal
// after \x7f is split because E is a hexadecimal digit and would otherwise be read as part of the
// escape.
std::vector<ArchiveEntry> SampleEntries() {
  return {{"StartGame.so", AssetKind::RawBytes,
           BytesOf("\x7f"
                   "ELF")},
          {"splash.png", AssetKind::Texture, BytesOf("\x89PNG")},
          {"empty", AssetKind::RawBytes, {}}};
}

const std::string kLongData(40, 'd');  // makes room for a count that a smaller buffer could not fit

TEST(ArchiveFormat, WritesTheDocumentedLayout) {
  const std::vector<ArchiveEntry> entries{{"ab", AssetKind::Texture, {1, 2, 3}}};
  // SHA-256 of the asset as stored, 02 00 'a' 'b' 01 03 00 00 00 01 02 03 (worked out apart).
  const Bytes digest{0xf3, 0x46, 0x69, 0x86, 0xa5, 0xf2, 0xaf, 0x04, 0x55, 0x27, 0xaf, 0x64, 0xc8, 0x65, 0xe4, 0x39,
                     0x99, 0x3a, 0x4b, 0x2a, 0xe8, 0x2e, 0x95, 0x30, 0xa3, 0x2a, 0x43, 0x21, 0xd7, 0x67, 0xa8, 0x7f};
  // The parts add up to 57 bytes: 12 of header, 2 + 2 for the name, 1 for the kind, 4 for the
  // length, 32 of digest, 3 of data and 1 for the signature block. The digest is stored between
  // the length and the data although it is computed over both sides of itself.
  Bytes expected{'T', 'S', 'R', 'A', 2, 0, 0, 0, 1, 0, 0, 0,  // magic, version 2, one asset
                 2,   0,   'a', 'b',                          // name
                 1,                                           // kind: texture
                 3,   0,   0,   0};                           // data length
  expected.insert(expected.end(), digest.begin(), digest.end());
  expected.insert(expected.end(), {1, 2, 3, 0});  // data, then "unsigned"
  EXPECT_EQ(WriteArchive(entries), expected);
}

TEST(ArchiveFormat, RoundTripsKeepingContentAndOrder) {
  Bytes large(3 * 1024 * 1024 + 7);
  // The multiplier alone repeats every 256 bytes, so the shifted term moves the pattern by one
  // every 2048 bytes: byte 0 is 0 and byte 2048 is 1. A block copied to the wrong place would
  // therefore show up in the comparison.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));

  // Covers the edges of what must be accepted: no assets at all, empty data, names beyond ASCII,
  // and a name of 65535 bytes, the largest length a 16-bit field can hold.
  const std::vector<std::vector<ArchiveEntry>> cases{
      {},
      {{"only", AssetKind::RawBytes, {0, 255, 0}}},
      SampleEntries(),
      // Stored order, not sorted order; names that differ only in case are distinct.
      {{"zeta", AssetKind::RawBytes, {1}}, {"alpha", AssetKind::RawBytes, {2}}, {"Alpha", AssetKind::RawBytes, {3}}},
      {{"текстуры/фон.png", AssetKind::Texture, {9}},
       {"日本語", AssetKind::RawBytes, {}},
       {"🎮", AssetKind::RawBytes, {7}},
       {"\xED\x9F\xBF\xEE\x80\x80", AssetKind::RawBytes, {}}},  // U+D7FF and U+E000, either side of the surrogates
      // The smallest assets: a count exactly as large as the bytes can hold.
      {{"a", AssetKind::RawBytes, {}}, {"b", AssetKind::RawBytes, {}}},
      {{"big.bin", AssetKind::RawBytes, large}, {"after", AssetKind::RawBytes, {42}}},
      {{std::string(65535, 'n'), AssetKind::RawBytes, {1}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Bytes archive = WriteArchive(cases[i]);
    std::string whyNot;
    const auto parsed = ParseArchive(archive, &whyNot);
    // Stops the test here on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << whyNot;
    EXPECT_EQ(*parsed, cases[i]);
  }
}

TEST(ArchiveFormat, ViewPointsIntoTheInput) {
  // The archive needs a name of its own: the views hold pointers into its buffer, so it has to
  // outlive them.
  const Bytes archive = WriteArchive(SampleEntries());
  const auto views = ParseArchiveView(archive);
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 3u);
  const auto* begin = archive.data();
  const auto* end = archive.data() + archive.size();
  for (const auto& view : *views) {
    // Name and data pointers that lie within the buffer show that the parser hands out the stored
    // bytes themselves and not copies of them.
    EXPECT_GE(reinterpret_cast<const std::uint8_t*>(view.name.data()), begin);
    EXPECT_LE(reinterpret_cast<const std::uint8_t*>(view.name.data() + view.name.size()), end);
  }
  EXPECT_EQ((*views)[1].name, "splash.png");
  EXPECT_EQ((*views)[1].kind, AssetKind::Texture);
  EXPECT_EQ(Bytes((*views)[1].data.begin(), (*views)[1].data.end()), BytesOf("\x89PNG"));
  EXPECT_GE((*views)[1].data.data(), begin);
  EXPECT_TRUE((*views)[2].data.empty());
}

TEST(ArchiveFormat, RefusesMalformedInput) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;  // a part of the reason text
  };
  // Each input should get past the checks before the one it aims at, or the reason would be a
  // different one. The count is checked first, at 40 bytes an asset, so later cases carry enough
  // bytes to pass it: the cut digest has a ten-byte name, which gives 2 + 10 + 1 + 4 + 31 = 48. In
  // "count one more than stored", two assets of 80 bytes and the end byte make 161, enough for
  // three smallest assets, so the failure comes at asset 2. Zero digests do no harm here, as
  // structural faults are reported before digests are compared.
  const std::vector<Case> cases{
      {"empty buffer", {}, "header"},
      {"header cut short", ByteBuilder().Text("TSRA").U32(2).U16(0).Build(), "header"},
      {"wrong magic", ByteBuilder().Text("TSRB").U32(kArchiveFormatVersion).U32(0).End().Build(), "magic"},
      {"magic of another case", ByteBuilder().Text("tsra").U32(kArchiveFormatVersion).U32(0).End().Build(), "magic"},
      {"version 0", ByteBuilder().Text("TSRA").U32(0).U32(0).End().Build(), "version 0"},
      // The layout before digests, as it was written: refused by name, not as garbage.
      {"version 1", Bytes{'T', 'S', 'R', 'A', 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 'a', 'b', 1, 3, 0, 0, 0, 1, 2, 3},
       "format version 1 is no longer read: it carries no asset digests"},
      {"a later version", ByteBuilder().Text("TSRA").U32(kArchiveFormatVersion + 1).U32(0).End().Build(), "version 3"},
      {"version with high bytes set", ByteBuilder().Text("TSRA").U32(0x01000002).U32(0).End().Build(), "version"},
      {"count with nothing after", ByteBuilder().Header(1).End().Build(), "cannot fit"},
      {"count 0xFFFFFFFF", ByteBuilder().Header(0xFFFFFFFF).Asset("a", 0, "x").End().Build(), "cannot fit"},
      // Two smallest assets and 7 bytes more: room for two, not three, so the count fails before any asset is read.
      {"count just past what the bytes hold",
       ByteBuilder().Header(3).Asset("a", 0, "").Asset("b", 0, "").Text("1234567").Build(), "cannot fit"},
      {"count one more than stored",
       ByteBuilder().Header(3).Asset("a", 0, kLongData).Asset("b", 0, kLongData).End().Build(), "asset 2"},
      {"name length past end", ByteBuilder().Header(1).U16(60).Text("short").U8(0).U32(0).Zeros(32).Build(),
       "name runs past"},
      {"name length 0xFFFF", ByteBuilder().Header(1).U16(0xFFFF).Text("abc").U8(0).U32(0).Zeros(32).Build(),
       "name runs past"},
      {"empty name", ByteBuilder().Header(1).Asset("", 0, "data").End().Build(), "empty name"},
      {"overlong UTF-8 in name", ByteBuilder().Header(1).Asset("a\xC0\xAF", 0, "").End().Build(), "UTF-8"},
      {"surrogate in name", ByteBuilder().Header(1).Asset("\xED\xA0\x80", 0, "").End().Build(), "UTF-8"},
      {"last surrogate in name", ByteBuilder().Header(1).Asset("\xED\xBF\xBF", 0, "").End().Build(), "UTF-8"},
      {"lone continuation byte", ByteBuilder().Header(1).Asset("\x80", 0, "").End().Build(), "UTF-8"},
      {"code point past U+10FFFF", ByteBuilder().Header(1).Asset("\xF4\x90\x80\x80", 0, "").End().Build(), "UTF-8"},
      {"sequence cut by the name's end", ByteBuilder().Header(1).Asset("ok\xE6\x97", 0, "").End().Build(), "UTF-8"},
      {"kind 2", ByteBuilder().Header(1).Asset("a", 2, "").End().Build(), "unknown kind 2"},
      {"kind 0xFF", ByteBuilder().Header(1).Asset("a", 0xFF, "").End().Build(), "unknown kind 255"},
      {"kind missing", ByteBuilder().Header(2).Asset("a", 0, kLongData).U16(1).Text("b").Build(), "kind runs past"},
      {"digest cut short", ByteBuilder().Header(1).U16(10).Text("0123456789").U8(0).U32(0).Zeros(31).Build(),
       "digest runs past"},
      {"data length past end", ByteBuilder().Header(1).U16(1).Text("a").U8(0).U32(100).Zeros(32).Text("123").Build(),
       "data runs past"},
      {"data length 0xFFFFFFFF",
       ByteBuilder().Header(1).U16(1).Text("a").U8(0).U32(0xFFFFFFFF).Zeros(32).Text("1234").Build(), "data runs past"},
      {"data length 0xFFFFFFFF in a later asset",
       ByteBuilder().Header(2).Asset("a", 0, kLongData).U16(1).Text("b").U8(0).U32(0xFFFFFFFF).Build(), "asset 1"},
      {"repeated name", ByteBuilder().Header(2).Asset("dup", 0, "1").Asset("dup", 1, "2").End().Build(), "repeats"},
      {"no signature block", ByteBuilder().Header(1).Asset("a", 0, "x").Build(), "signature block missing"},
      {"signature scheme 2", ByteBuilder().Header(1).Asset("a", 0, "x").U8(2).Build(), "unknown signature scheme 2"},
      {"signature cut short", ByteBuilder().Header(1).Asset("a", 0, "x").U8(1).Zeros(95).Build(),
       "signature runs past"},
      {"one trailing byte", ByteBuilder().Header(1).Asset("a", 0, "x").End().U8(0).Build(), "trailing"},
      {"a second archive appended",
       [] {
         Bytes twice = WriteArchive(SampleEntries());
         // The copy is needed because a vector's insert must not be given a range of the vector
         // itself.
         const Bytes again = twice;
         twice.insert(twice.end(), again.begin(), again.end());
         return twice;
       }(),
       "trailing"},
      {"bytes after an empty archive", ByteBuilder().Header(0).End().U32(0).Build(), "trailing"},
      {"a digest that does not match", ByteBuilder().Header(1).Asset("splash.png", 1, "x").End().Build(),
       "asset 0 \"splash.png\" is damaged: its SHA-256 digest does not match"},
  };
  // Both readers must refuse the same bytes. The reason is matched as a substring, so a case can
  // name just the telling part of the message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whyNot;
    EXPECT_FALSE(ParseArchive(c.bytes, &whyNot));
    EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
    EXPECT_FALSE(ParseArchiveView(c.bytes));
  }
}

TEST(ArchiveFormat, RefusesEveryTruncation) {
  const Bytes archive = WriteArchive(SampleEntries());
  // Runs from the empty prefix up to the one that lacks nothing but the final signature byte. The
  // check after the loop shows that the whole archive does parse, so the refusals come from the
  // cutting.
  for (std::size_t length = 0; length < archive.size(); ++length) {
    const std::span<const std::uint8_t> prefix(archive.data(), length);
    EXPECT_FALSE(ParseArchive(prefix)) << "prefix of " << length << " bytes";
  }
  EXPECT_TRUE(ParseArchive(archive));
}

// Digests cover every asset's name, kind and data, the structure covers the rest, and a signature
// covers the digests: so no one-byte change to an archive, signed or not, is accepted.
TEST(ArchiveFormat, EveryOneByteChangeIsRefused) {
  const Bytes unsignedArchive = WriteArchive(SampleEntries());
  const Bytes signedArchive = SignArchive(unsignedArchive, testing_support::kTrustedPrivateKey);
  for (const Bytes* archive : {&unsignedArchive, &signedArchive}) {
    ASSERT_TRUE(ParseArchive(*archive));
    for (std::size_t at = 0; at < archive->size(); ++at) {
      // Flips the lowest bit, the highest bit and all eight; none of the masks is zero, so the
      // byte does change. On the signature scheme byte, 0 ^ 1 announces a signature that is not
      // there, while 1 ^ 1 declares the archive unsigned and leaves 96 bytes trailing.
      for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        // Starts again from the intact archive, so that one byte differs and earlier flips do not
        // add up.
        Bytes changed = *archive;
        changed[at] ^= flip;
        EXPECT_FALSE(ParseArchive(changed)) << "byte " << at << " ^ " << int{flip} << " of " << archive->size();
      }
    }
  }
}

TEST(ArchiveFormat, ADamagedAssetIsNamedAndNothingIsHandedOut) {
  Bytes archive = WriteArchive(SampleEntries());
  const Bytes png = BytesOf("\x89PNG");
  // Finds the second asset's data by its content, which spares the test from working out an
  // offset. Two bytes further on is the N, and flipping 0x04 turns it into J.
  const auto at = std::search(archive.begin(), archive.end(), png.begin(), png.end());
  ASSERT_NE(at, archive.end());
  *(at + 2) ^= 0x04;  // one bit of the second asset's data
  std::string whyNot;
  // The first asset is intact, yet the whole result is empty: one bad digest refuses the archive
  // instead of giving back a shorter list.
  EXPECT_FALSE(ParseArchiveView(archive, &whyNot));
  EXPECT_EQ(whyNot, "asset 1 \"splash.png\" is damaged: its SHA-256 digest does not match");
  EXPECT_FALSE(ParseArchive(archive));
}

struct TrustCase {
  const char* what;
  // Held by value, so each case owns its bytes, whereas the two text members merely point at
  // strings that must outlive the case.
  Bytes archive;
  const char* trusted;  // PEM of the trusted key, or null for integrity only
  const char* reason;   // null when the archive must open
};

TEST(ArchiveFormat, OpensOnlyWhatTheTrustedKeySigned) {
  using namespace testing_support;
  const Bytes plain = WriteArchive(SampleEntries());
  const Bytes signedByTrusted = SignArchive(plain, kTrustedPrivateKey);
  // Another module put in with its digest made anew, the signature left as it was.
  std::vector<ArchiveEntry> swappedEntries = SampleEntries();
  // Name and kind stay the same; the data alone changes, and WriteArchive then computes a matching
  // digest. The asset passes its own check, which leaves the signature as the thing that can
  // reveal the change.
  swappedEntries[0].data = BytesOf(
      "\x7f"
      "ELF-other");
  Bytes swapped = WriteArchive(swappedEntries);
  // Removes the single zero byte that marks an unsigned archive, making room for the signature
  // block copied next. That block is the last 97 bytes of the signed archive: the scheme byte and
  // 96 more, the size of a 32-byte Ed25519 key and a 64-byte signature.
  swapped.pop_back();
  swapped.insert(swapped.end(), signedByTrusted.end() - 97, signedByTrusted.end());
  Bytes flipped = signedByTrusted;
  // Offset 50 falls in the first asset's stored digest: 12 header bytes, 2 + 12 for the name, 1
  // for the kind and 4 for the length put the digest at 31 to 62. So a changed digest is reported
  // as damage too, just like changed data.
  flipped[50] ^= 1;

  const std::string trustedId = ArchiveKeyFingerprint(*ReadArchivePublicKey(kTrustedPublicKey));
  const std::string otherId = ArchiveKeyFingerprint(*ReadArchivePublicKey(kOtherPublicKey));
  EXPECT_EQ(trustedId, "7b76ebfc7aa44635") << "the first 8 bytes of the key's SHA-256, as the sealing tool prints";
  // Kept in a named string, like the next one, because the cases store its c_str() pointer and use
  // it until the loop ends.
  const std::string unsignedReason =
      "the archive is not signed, and only archives signed by the trusted key " + trustedId + " are opened";
  const std::string otherReason = "the archive is signed by key " + otherId + ", not by the trusted key " + trustedId;
  // Three rules show in the table: a signature is verified even when no key is trusted, signing
  // again replaces the earlier signature, and a valid signature by another key is refused with
  // both fingerprints named.
  const std::vector<TrustCase> cases{
      {"unsigned, no key trusted", plain, nullptr, nullptr},
      {"signed, no key trusted", signedByTrusted, nullptr, nullptr},
      {"signed by the trusted key", signedByTrusted, kTrustedPublicKey, nullptr},
      {"signed again by the trusted key", SignArchive(SignArchive(plain, kOtherPrivateKey), kTrustedPrivateKey),
       kTrustedPublicKey, nullptr},
      {"unsigned", plain, kTrustedPublicKey, unsignedReason.c_str()},
      {"signed by another key", SignArchive(plain, kOtherPrivateKey), kTrustedPublicKey, otherReason.c_str()},
      {"altered after signing", swapped, kTrustedPublicKey,
       "the signature does not match the archive: it was altered after signing"},
      {"altered after signing, no key trusted", swapped, nullptr,
       "the signature does not match the archive: it was altered after signing"},
      {"damaged after signing", flipped, kTrustedPublicKey, "is damaged"},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ArchivePublicKey> trusted;
    if (c.trusted) trusted = ReadArchivePublicKey(c.trusted);
    std::string whyNot;
    // A null key asks for integrity alone. The optional lives through the loop body, so the
    // pointer stays valid during the call.
    const auto parsed = ParseArchive(c.archive, &whyNot, trusted ? &*trusted : nullptr);
    if (c.reason == nullptr) {
      ASSERT_TRUE(parsed) << whyNot;
      // Holds for each case that opens, since they all start from the same plain archive and
      // signing leaves the entries unchanged.
      EXPECT_EQ(*parsed, SampleEntries());
    } else {
      EXPECT_FALSE(parsed);
      EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;
    }
  }
}

TEST(ArchiveFormat, KeysOtherThanEd25519AreRefused) {
  using namespace testing_support;
  const Bytes plain = WriteArchive(SampleEntries());
  // A private key of another algorithm, a public key where a private one is needed, and text that
  // is no key at all. The archive itself is valid, so the key is the sole cause of the error.
  for (const char* key : {kEcPrivateKey, kTrustedPublicKey, "not a key"}) {
    EXPECT_THROW(SignArchive(plain, key), Error) << key;
  }
  // The reverse of the loop above: the key is good but the three bytes are no archive, which is
  // reported as a bad argument.
  EXPECT_THROW(SignArchive(Bytes{1, 2, 3}, kTrustedPrivateKey), ArgumentOutOfRangeError);
  const std::vector<std::pair<const char*, const char*>> publicCases{
      {kEcPublicKey, "not an Ed25519 public key"},
      {kTrustedPrivateKey, "not a public key in PEM form"},
      {"", "not a public key in PEM form"},
  };
  for (const auto& [pem, reason] : publicCases) {
    std::string whyNot;
    EXPECT_FALSE(ReadArchivePublicKey(pem, &whyNot));
    EXPECT_NE(whyNot.find(reason), std::string::npos) << whyNot;
  }
  EXPECT_EQ(ReadArchivePublicKey(kTrustedPublicKey)->size(), 32u);
}

TEST(ArchiveFormat, WriterRefusesWhatTheReaderWould) {
  // A length of 65536 is one more than the 16-bit field holds and would wrap to 0. The repeated
  // name has a different kind the second time, because names must be unique whatever the kind.
  const std::vector<std::pair<const char*, std::vector<ArchiveEntry>>> cases{
      {"empty name", {{"", AssetKind::RawBytes, {}}}},
      {"name of 65536 bytes", {{std::string(65536, 'n'), AssetKind::RawBytes, {}}}},
      {"invalid UTF-8", {{"bad\xFF", AssetKind::RawBytes, {}}}},
      {"unknown kind", {{"a", static_cast<AssetKind>(9), {}}}},
      {"repeated name",
       {{"a", AssetKind::RawBytes, {}}, {"b", AssetKind::RawBytes, {}}, {"a", AssetKind::Texture, {}}}},
  };
  for (const auto& [what, entries] : cases) {
    SCOPED_TRACE(what);
    EXPECT_THROW(WriteArchive(entries), ArgumentOutOfRangeError);
  }
  try {
    // Depends on the repeated-name case staying last in the list. The loop has already proved that
    // it throws; this second call looks at the message, which counts from zero and names the later
    // of the two entries, index 2.
    WriteArchive(cases.back().second);
  } catch (const ArgumentOutOfRangeError& error) {
    EXPECT_EQ(error.ParamName(), "entries");
    EXPECT_EQ(error.Detail(), "Asset 2: repeats the name \"a\".");
  }
}

}  // namespace
}  // namespace engine
