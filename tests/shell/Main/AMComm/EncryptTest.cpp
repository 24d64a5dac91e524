// Threaded: large envelopes hashed on a second thread; openings on several threads at once
#include "Main/AMComm/Encrypt.h"

#include <gmock/gmock.h>

#include <random>
#include <sstream>
#include <thread>

#include "Main/BuildSettings.h"

using engine::Bytes;
using Main::AMComm::AES;
using Main::AMComm::CryptoError;
using Main::AMComm::StreamEx;

namespace Main::AMComm {
// Forwards to two members of AES for the tests below. It has to stay outside the unnamed
// namespace: declared in there, it would be a different type from any Main::AMComm::AESTestAccess
// that other code names.
struct AESTestAccess {
  static bool Compare(engine::BytesArg a, engine::BytesArg b) { return AES::CompareByteArray(a, b); }
  static Bytes KeySalt() { return AES::KeySalt(); }
};
}  // namespace Main::AMComm

namespace {

using Main::AMComm::AESTestAccess;

// Takes two digits a step, so "0c60" becomes the bytes 0x0c and 0x60. A last digit without a
// partner is dropped silently, and std::stoi throws where a pair does not start with a hex digit.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The seed is fixed and the standard prescribes the output of mt19937, so a failing length fails
// with the same bytes on every run. Each draw gives its low eight bits.
Bytes Pattern(std::size_t length, unsigned seed = 7) {
  std::mt19937 random(seed);
  Bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// Derived during static initialization, before any test runs, so an error thrown here ends the
// whole program instead of failing one test. The eight-byte salt is one byte longer than the one
// refused below.
const Bytes kKey = AES::GetKeyFromPassword("password", Text("saltSALT"));

/// Opens `envelope`; true when it ended as no content or as one of the envelope's errors.
::testing::AssertionResult Refused(const Bytes& envelope, const Bytes& key) {
  // Only three endings count as refusal: no content, a CryptoError, or an engine error reading
  // exactly "Corrupted data". Anything else, such as the argument error for an empty envelope,
  // fails the assertion. The CryptoError handler has to precede the one for engine::Error, since
  // handlers are tried in order.
  try {
    const auto opened = AES::DecryptWithAes(envelope, key);
    if (!opened) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "opened to " << opened->size() << " bytes";
  } catch (const CryptoError&) {
    return ::testing::AssertionSuccess();
  } catch (const engine::Error& error) {
    if (std::string(error.what()) == "Corrupted data") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "unexpected error " << error.what();
  }
}

TEST(Pbkdf2HmacSha1, MatchesThePublishedVectors) {
  struct Vector {
    std::string password, salt;
    int iterations;
    const char* derived;
  };
  // The number of hex digits sets the length asked for: 40 give 20 bytes, one SHA-1 output; 50
  // give 25, which needs a second derived block; 32 give 16, a shortened first one. The last row
  // builds its strings with explicit lengths, because a plain literal would end at the embedded
  // zero byte.
  const Vector vectors[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& v : vectors) {
    const Bytes expected = FromHex(v.derived);
    EXPECT_EQ(Main::AMComm::Pbkdf2HmacSha1(Text(v.password), Text(v.salt), v.iterations, expected.size()), expected)
        << v.password << " / " << v.iterations;
  }
  // No iteration is no derivation: refused, as a key of no work would be a password in the clear.
  EXPECT_THROW(Main::AMComm::Pbkdf2HmacSha1(Text("password"), Text("salt"), 0, 20), engine::ArgumentOutOfRangeError);
}

TEST(AesKey, IsPbkdf2WithAHundredIterationsAndThirtyTwoBytes) {
  // A fixed result pins the iteration count and the key length together. Were either changed,
  // envelopes sealed under the earlier keys would no longer open.
  EXPECT_EQ(kKey, FromHex("127e32c645f02ebffa7395fdcc8ae021cd805a5df718722f6c77b4c75c97a9f9"));
  EXPECT_EQ(AES::GetKeyFromPassword("password", Text("saltSALT")), kKey) << "the same password gives the same key";
  EXPECT_NE(AES::GetKeyFromPassword("password", Text("saltSALU")), kKey);
  // An empty password is a value and derives a full key; only a missing one is refused, as the
  // next test shows.
  EXPECT_EQ(AES::GetKeyFromPassword("", Text("saltSALT")).size(), 32u);

  // The salt used when none is passed has to be the same by every route: the settings, AES itself,
  // the one-argument derivation and the digits of the build setting.
  const auto salt = Main::Settings::KeySalt();
  EXPECT_EQ(AESTestAccess::KeySalt(), Bytes(salt.begin(), salt.end()));
  EXPECT_EQ(AES::GetKeyFromPassword("password"), AES::GetKeyFromPassword("password", Bytes(salt.begin(), salt.end())));
  // The build setting's digits, as every envelope of this build is keyed with them.
  const std::string digits = TESSERA_KEY_SALT_HEX;
  Bytes fromSetting;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    fromSetting.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  EXPECT_EQ(Bytes(salt.begin(), salt.end()), fromSetting) << digits;
}

TEST(AesKey, RefusesAMissingPasswordAndAMissingOrShortSalt) {
  try {
    AES::GetKeyFromPassword(std::nullopt);
    FAIL();
  } catch (const engine::ArgumentNullError& error) {
    EXPECT_EQ(error.ParamName(), "password");
  }
  try {
    // An explicit nullopt is not the same as leaving the argument out: leaving it out takes the
    // build's salt, while nullopt is refused.
    AES::GetKeyFromPassword("password", std::nullopt);
    FAIL();
  } catch (const engine::ArgumentNullError& error) {
    EXPECT_EQ(error.ParamName(), "salt");
  }
  EXPECT_THROW(AES::GetKeyFromPassword("password", Text("1234567")), engine::ArgumentOutOfRangeError);
}

TEST(AesEnvelope, OpensAnEnvelopeSealedByAnotherImplementation) {
  // IV 00..0f, then the inner block run through a stock AES-256-CBC tool under kKey.
  const Bytes envelope = FromHex(
      "000102030405060708090a0b0c0d0e0f2cc3fff87b22fb7699402c61e529cd434b3bacc7d0e79827c260e2686ce56bd6"
      "060b2462b59c1b319e0452f58ef5c153e7f82d758c5054700f2bee5db13e200770290680aaf1d18596271d083cc3655f");
  // A round trip cannot notice a change made alike to sealing and opening; this fixed envelope
  // does. Its 35 content bytes and the 33 sealed with them make 68, padded to 80, and the IV
  // brings the envelope to 96.
  EXPECT_EQ(AES::DecryptWithAes(envelope, kKey), Text(R"({"bundleName":"com.tessera.sample"})"));
}

TEST(AesEnvelope, RoundTripsWithTheDocumentedLengths) {
  // Padding always adds at least one byte. With 14 bytes of content the inner block is 33 + 14 =
  // 47, padded to 48, and 64 with the IV. With 15 it is already 48, so a whole block of padding
  // follows and the envelope is 80.
  const std::pair<std::size_t, std::size_t> lengths[] = {{1, 64},  {14, 64}, {15, 80}, {16, 80},
                                                         {17, 80}, {30, 80}, {31, 96}, {100, 160}};
  for (const auto& [content, sealed] : lengths) {
    const Bytes plain = Pattern(content);
    const Bytes envelope = AES::EncryptWithAes(plain, kKey);
    EXPECT_EQ(envelope.size(), sealed) << content;
    EXPECT_EQ(AES::DecryptWithAes(envelope, kKey), plain) << content;
  }
}

TEST(AesEnvelope, RoundTripsUnderEveryKeySizeAndAcrossTheOverlappedPath) {
  for (std::size_t keySize : {16u, 24u, 32u}) {
    const Bytes key = Pattern(keySize, 3);
    // Sizes around the head of four blocks and the 64 KiB steps; from 2 MiB the digest is taken on a second thread.
    for (std::size_t size : {47u, 48u, 49u, 65536u, 65536u * 3 + 5, 512u * 1024 - 40, 700001u, 2u * 1024 * 1024 + 7}) {
      // Seeded by its size, so that no two sizes share their content. For 512 KiB less 40 bytes,
      // the 33 added bytes and 7 of padding bring the ciphertext to exactly 512 KiB.
      const Bytes plain = Pattern(size, static_cast<unsigned>(size));
      EXPECT_EQ(AES::DecryptWithAes(AES::EncryptWithAes(plain, key), key), plain) << keySize << " " << size;
    }
  }
}

TEST(AesEnvelope, SealsWithAFreshIvEachTime) {
  const Bytes plain = Text("same content");
  const Bytes first = AES::EncryptWithAes(plain, kKey);
  const Bytes second = AES::EncryptWithAes(plain, kKey);
  EXPECT_NE(first, second);
  // Comparing the first 16 bytes shows that the IV itself differs, not merely something after it.
  EXPECT_NE(Bytes(first.begin(), first.begin() + 16), Bytes(second.begin(), second.begin() + 16));
  EXPECT_EQ(AES::DecryptWithAes(first, kKey), plain);
  EXPECT_EQ(AES::DecryptWithAes(second, kKey), plain);
}

TEST(AesEnvelope, NoChangedByteAnywhereEverOpensToContent) {
  for (std::size_t size : {5u, 40u, 70000u}) {
    const Bytes envelope = AES::EncryptWithAes(Pattern(size), kKey);
    // Every byte of small envelopes; the head, the middle and the tail of the large one.
    std::vector<std::size_t> positions;
    // The 70000-byte content makes an envelope of 70064 bytes, too many to try each with three
    // flips. The stride of 4099 is 3 more than a multiple of 16, so the samples between head and
    // tail fall on different offsets within a cipher block.
    for (std::size_t i = 0; i < envelope.size(); ++i)
      if (envelope.size() < 200 || i < 96 || i >= envelope.size() - 64 || i % 4099 == 0) positions.push_back(i);
    for (std::size_t at : positions) {
      for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        // Damage starts from the intact envelope each time; carried over, a second flip could hide
        // or undo the first.
        Bytes damaged = envelope;
        damaged[at] ^= flip;
        EXPECT_TRUE(Refused(damaged, kKey)) << "size " << size << " byte " << at << " flip " << int(flip);
      }
    }
  }
}

TEST(AesEnvelope, WrongKeysNeverOpenToContent) {
  const Bytes envelope = AES::EncryptWithAes(Text(R"({"bundleName":"x"})"), kKey);
  int noContent = 0;
  for (int i = 0; i < 300; ++i) {
    const Bytes key = AES::GetKeyFromPassword("wrong" + std::to_string(i), Text("saltSALT"));
    EXPECT_TRUE(Refused(envelope, key)) << i;
    try {
      // Counts only the openings that return no content. Errors are swallowed here because Refused
      // has already judged them.
      noContent += AES::DecryptWithAes(envelope, key) ? 0 : 1;
    } catch (const engine::Error&) {
    }
  }
  // A wrong key gets the format byte right by chance about once in 256, so one or so of the 300 is
  // expected to go further and end in an error. A count this high also shows that the format byte
  // is checked before the padding, which a wrong key nearly always spoils too.
  EXPECT_GT(noContent, 250) << "most wrong keys fail at the format byte";
}

TEST(AesEnvelope, MalformedEnvelopesEndInNoContentOrTheCiphersError) {
  // This envelope is 160 bytes, 16 of IV and 144 of ciphertext, and the lengths below are chosen
  // against that: up to 16 leave no ciphertext, 159 leaves a partial last block, and 144 leaves
  // eight whole blocks.
  const Bytes envelope = AES::EncryptWithAes(Pattern(100), kKey);
  // No cipher blocks at all: nothing decrypts.
  for (std::size_t length : {1u, 15u, 16u})
    EXPECT_EQ(AES::DecryptWithAes(Bytes(envelope.begin(), envelope.begin() + length), kKey), std::nullopt);
  // Cut short or grown by a partial block: the cipher refuses the final block.
  for (std::size_t length : {17u, 40u, 63u, 64u + 8, 159u}) {
    const Bytes cut(envelope.begin(), envelope.begin() + length);
    EXPECT_TRUE(Refused(cut, kKey)) << length;
  }
  Bytes grown = envelope;
  // Five more bytes make the ciphertext 149 long, no multiple of the block size.
  grown.insert(grown.end(), 5, 0);
  EXPECT_TRUE(Refused(grown, kKey));
  // Whole blocks cut off the end: the padding or the digest refuses what is left.
  for (std::size_t length : {48u, 64u, 80u, 144u})
    EXPECT_TRUE(Refused(Bytes(envelope.begin(), envelope.begin() + length), kKey)) << length;
}

TEST(AesEnvelope, AFormatByteOtherThanOneOpensToNoContentWithoutAnError) {
  // Flipping bit 1 of the IV's first byte flips the same bit of the first inner byte and nothing else.
  Bytes envelope = AES::EncryptWithAes(Pattern(100), kKey);
  // CBC XORs the IV into the first decrypted block, so the format byte 0x01 becomes 0x03 while the
  // padding stays valid.
  envelope[0] ^= 0x02;
  EXPECT_EQ(AES::DecryptWithAes(envelope, kKey), std::nullopt);
  Bytes large = AES::EncryptWithAes(Pattern(600000), kKey);
  large[0] ^= 0x02;
  EXPECT_EQ(AES::DecryptWithAes(large, kKey), std::nullopt);
}

TEST(AesEnvelope, ADamagedLargeEnvelopeFailsTheDigest) {
  // Hashed on this thread, then on the second one; damage in the middle and in the last step.
  for (const std::size_t size : {600000u, 2u * 1024 * 1024 + 7}) {
    const Bytes sealed = AES::EncryptWithAes(Pattern(size), kKey);
    // The second position is the start of the third block from the end. CBC garbles that block and
    // flips one bit in the next, so the last block, which holds all the padding, decrypts
    // unchanged and only the digest can object.
    for (const std::size_t at : {size / 2, sealed.size() - 48}) {
      Bytes envelope = sealed;
      envelope[at] ^= 0x10;  // garbles one block, flips a bit of the next: padding stays valid
      try {
        AES::DecryptWithAes(envelope, kKey);
        ADD_FAILURE() << size << " opened, damaged at " << at;
      } catch (const CryptoError&) {
        ADD_FAILURE() << size << " the padding is intact, damaged at " << at;
      } catch (const engine::Error& error) {
        EXPECT_STREQ(error.what(), "Corrupted data") << size << " " << at;
      }
    }
  }
}

TEST(AesEnvelope, RefusesMissingArgumentsWithTheirParameterNames) {
  // Returns the parameter name the error carries, or "(no error)" when the call succeeds. An error
  // of another type escapes and fails the test.
  auto paramName = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const engine::ArgumentNullError& error) {
      return error.ParamName();
    }
    return "(no error)";
  };
  const Bytes envelope = AES::EncryptWithAes(Text("x"), kKey);
  EXPECT_EQ(paramName([&] { AES::EncryptWithAes(std::nullopt, kKey); }), "plainText");
  EXPECT_EQ(paramName([&] { AES::EncryptWithAes(Bytes{}, kKey); }), "plainText");
  EXPECT_EQ(paramName([&] { AES::EncryptWithAes(Bytes{}, std::nullopt); }), "plainText") << "content is checked first";
  EXPECT_EQ(paramName([&] { AES::EncryptWithAes(Text("x"), Bytes{}); }), "key");
  EXPECT_EQ(paramName([&] { AES::DecryptWithAes(std::nullopt, kKey); }), "cipherText");
  EXPECT_EQ(paramName([&] { AES::DecryptWithAes(Bytes{}, Bytes{}); }), "cipherText");
  // Opening spells the name "Key" where sealing spells it "key"; both spellings are pinned here.
  EXPECT_EQ(paramName([&] { AES::DecryptWithAes(envelope, Bytes{}); }), "Key");
  EXPECT_EQ(paramName([&] { AES::DecryptWithAes(envelope, std::nullopt); }), "Key");
}

TEST(AesEnvelope, KeysOfOtherSizesAreTheCiphersError) {
  const Bytes envelope = AES::EncryptWithAes(Text("x"), kKey);
  for (std::size_t size : {1u, 15u, 17u, 31u, 33u, 64u}) {
    const Bytes key(size, 0x42);
    try {
      AES::EncryptWithAes(Text("x"), key);
      ADD_FAILURE() << size;
    } catch (const CryptoError& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr("key length")) << size;
      EXPECT_STREQ(error.TypeName(), "CryptoError");
    }
    EXPECT_THROW(AES::DecryptWithAes(envelope, key), CryptoError) << size;
    // Under a valid key, three bytes would open to no content without an error, so the throw shows
    // which check comes first.
    EXPECT_THROW(AES::DecryptWithAes(Bytes(3, 0), key), CryptoError)
        << "the key is refused before the length is looked at";
  }
}

TEST(AesEnvelope, ConcurrentOpeningsDoNotInterfere) {
  const Bytes plain = Pattern(700000);
  const Bytes envelope = AES::EncryptWithAes(plain, kKey);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // An opening without content compares unequal to the plain bytes and adds nothing. An
      // exception leaving this lambda would end the whole program, not just the test.
      for (int i = 0; i < 3; ++i) good += AES::DecryptWithAes(envelope, kKey) == plain ? 1 : 0;
    });
  // The threads hold references to locals of this test, so they must be joined before it returns,
  // and before the total of 4 times 3 openings is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 12);
}

TEST(CompareByteArray, ComparesContentsAndTreatsMissingAsUnequal) {
  const Bytes a = Text("abcd");
  EXPECT_TRUE(AESTestAccess::Compare(Bytes{}, Bytes{}));
  EXPECT_TRUE(AESTestAccess::Compare(a, a));
  EXPECT_TRUE(AESTestAccess::Compare(a, Text("abcd")));
  EXPECT_FALSE(AESTestAccess::Compare(a, Text("abce")));
  EXPECT_FALSE(AESTestAccess::Compare(a, Text("abc")));
  EXPECT_FALSE(AESTestAccess::Compare(a, std::nullopt));
  // Missing is unequal even to empty, whereas two empty arrays are equal.
  EXPECT_FALSE(AESTestAccess::Compare(std::nullopt, Bytes{}));
}

TEST(StreamEx, CopiesWhatRemainsAndCountsIt) {
  std::istringstream empty;
  std::ostringstream out;
  EXPECT_EQ(StreamEx::Read(&empty, &out), 0);
  EXPECT_TRUE(out.str().empty());

  const Bytes data = Pattern(200000);
  std::istringstream source(std::string(data.begin(), data.end()));
  std::ostringstream copy;
  EXPECT_EQ(StreamEx::Read(&source, &copy), 200000);
  EXPECT_EQ(copy.str(), std::string(data.begin(), data.end()));

  std::istringstream partly("0123456789");
  // Moves the read position past four of the ten characters; the copy starts there and counts the
  // remaining six, not the whole stream.
  partly.ignore(4);
  std::ostringstream rest;
  EXPECT_EQ(StreamEx::Read(&partly, &rest), 6);
  EXPECT_EQ(rest.str(), "456789");

  EXPECT_THROW(StreamEx::Read(nullptr, &rest), engine::NullReferenceError);
  // The source is already read to its end, yet the missing target is still refused rather than
  // passed over as nothing to copy.
  EXPECT_THROW(StreamEx::Read(&partly, nullptr), engine::NullReferenceError);
}

}  // namespace
