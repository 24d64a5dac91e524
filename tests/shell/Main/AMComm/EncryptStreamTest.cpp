// The stepwise envelope calls against the byte-array ones: the same envelopes, and for every
// input, damaged or not, the same outcome.
#include <gmock/gmock.h>

#include <random>

#include "Main/AMComm/Encrypt.h"

using engine::Bytes;
using Main::AMComm::AES;

namespace {

Bytes Pattern(std::size_t length, unsigned seed = 3) {
  std::mt19937 random(seed);
  Bytes out(length);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

const Bytes kKey = AES::GetKeyFromPassword("password", Bytes{'s', 'a', 'l', 't', 'S', 'A', 'L', 'T'});

/// Reads `bytes` in steps of at most `step`, as a file or pipe would deliver them.
AES::ReadStep Reader(const Bytes& bytes, std::size_t& at, std::size_t step) {
  return [&bytes, &at, step](std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min({buffer.size(), bytes.size() - at, step});
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
    at += n;
    return n;
  };
}

/// What opening came to: the content, "none", or the error's type and text.
std::string Outcome(const std::function<std::optional<Bytes>()>& open) {
  try {
    const auto content = open();
    return content ? "content " + std::string(content->begin(), content->end()) : "none";
  } catch (const engine::Error& error) {
    return std::string(error.TypeName()) + ": " + error.what();
  }
}

std::string ByteArrayOutcome(const Bytes& envelope) {
  return Outcome([&] { return AES::DecryptWithAes(envelope, kKey); });
}

std::string StreamOutcome(const Bytes& envelope, std::size_t step) {
  return Outcome([&]() -> std::optional<Bytes> {
    std::size_t at = 0;
    Bytes content;
    const bool opened = AES::DecryptStream(
        Reader(envelope, at, step),
        [&](std::span<const std::uint8_t> bytes) { content.insert(content.end(), bytes.begin(), bytes.end()); }, kKey);
    if (!opened) return std::nullopt;
    return content;
  });
}

Bytes SealStream(const Bytes& content, std::size_t step) {
  std::size_t at = 0;
  Bytes envelope;
  AES::EncryptStream(
      Reader(content, at, step), [&] { at = 0; },
      [&](std::span<const std::uint8_t> bytes) { envelope.insert(envelope.end(), bytes.begin(), bytes.end()); }, kKey);
  return envelope;
}

TEST(EnvelopeStream, SealsWhatTheByteArrayCallOpensAndOpensWhatItSeals) {
  for (const std::size_t length : {1u, 15u, 16u, 31u, 100u, 70000u, 300001u}) {
    const Bytes content = Pattern(length);
    for (const std::size_t step : {1u, 7u, 4096u, 1u << 20}) {
      if (step == 1 && length > 1000) continue;
      const Bytes envelope = SealStream(content, step);
      EXPECT_EQ(envelope.size(), 16 + 16 * ((33 + length) / 16 + 1)) << length;
      EXPECT_EQ(AES::DecryptWithAes(envelope, kKey), content) << length << " in steps of " << step;
      EXPECT_EQ(StreamOutcome(AES::EncryptWithAes(content, kKey), step),
                ByteArrayOutcome(AES::EncryptWithAes(content, kKey)))
          << length;
    }
  }
}

TEST(EnvelopeStream, EveryTruncationAndChangedByteEndsAsTheByteArrayCallEnds) {
  // Small and large (more than one step) envelopes; each cut and each flipped bit.
  for (const std::size_t length : {40u, 70000u}) {
    const Bytes envelope = AES::EncryptWithAes(Pattern(length), kKey);
    std::vector<Bytes> damaged;
    for (std::size_t cut = 0; cut < envelope.size(); cut += (cut < 100 || envelope.size() - cut < 100) ? 1 : 4093)
      damaged.emplace_back(envelope.begin(), envelope.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t at = 0; at < envelope.size(); at += (at < 100 || envelope.size() - at < 100) ? 1 : 4093) {
      damaged.push_back(envelope);
      damaged.back()[at] ^= 0x10;
    }
    for (const Bytes& bad : damaged) {
      for (const std::size_t step : {5u, 65536u}) {
        EXPECT_EQ(StreamOutcome(bad, step), ByteArrayOutcome(bad)) << bad.size() << " bytes in steps of " << step;
      }
    }
  }
  // Under another key the format byte comes out right once in 256 envelopes (the IV is random);
  // then the padding or the digest refuses it. Either way nothing opens, and both calls agree.
  const Bytes foreign = AES::EncryptWithAes(Pattern(100), AES::GetKeyFromPassword("other"));
  EXPECT_EQ(StreamOutcome(foreign, 4096), ByteArrayOutcome(foreign));
  EXPECT_THAT(ByteArrayOutcome(foreign), testing::Not(testing::StartsWith("content")));
}

TEST(EnvelopeStream, ContentThatChangesBetweenTheTwoReadingsIsRefused) {
  Bytes content = Pattern(5000);
  std::size_t at = 0;
  const auto read = Reader(content, at, 1024);
  auto rewind = [&] {
    at = 0;
    content[4000] ^= 1;  // written to while it was being sealed
  };
  EXPECT_THROW(AES::EncryptStream(
                   read, rewind, [](std::span<const std::uint8_t>) {}, kKey),
               engine::Error);
  const Bytes nothing;
  std::size_t none = 0;
  EXPECT_THROW(AES::EncryptStream(
                   Reader(nothing, none, 10), [] {}, [](std::span<const std::uint8_t>) {}, kKey),
               engine::ArgumentNullError);
}

}  // namespace
