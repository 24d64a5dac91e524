// Threaded: checksums taken on several threads at once, and after a refused lock on another
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Main/AMComm/Crc32.h"
#include "Main/AMComm/Crc32Fold.h"
#include "engine/Errors.h"

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace {

using Main::AMComm::Crc32;
using Main::AMComm::detail::CrcPath;
using Bytes = std::vector<std::uint8_t>;

/// One bit at a time, straight from the polynomial: the reference every engine must match.
std::uint32_t BitwiseRegister(std::uint32_t reg, const std::uint8_t* p, std::size_t n) {
  // The register goes in and comes out raw, with no inversion at either end. A result can
  // therefore be passed back in to continue over more bytes, as the fold constant test does.
  for (std::size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    // Bits are taken lowest first, so the polynomial is in its reflected form and the register
    // shifts right. It is XORed in only when the bit shifted out was 1.
    for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ ((reg & 1u) != 0 ? 0xEDB88320u : 0u);
  }
  return reg;
}

// Adds the inversions of the finished checksum: the register starts as all ones and is
// complemented at the end. For no bytes the two cancel and the result is 0.
std::uint32_t BitwiseCrc(std::span<const std::uint8_t> bytes) {
  return ~BitwiseRegister(~0u, bytes.data(), bytes.size());
}

Bytes AsBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A fixed seed gives the same bytes on every run, so a failing offset and length can be
// reproduced. The cast keeps the low eight bits of each draw.
Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

const Bytes kCheck = AsBytes("123456789");

// ---- Static functions --------------------------------------------------------------------------

TEST(Crc32Static, CheckValueAndItsText) {
  // The decimal number here and the hexadecimal one below are the same value, the well-known
  // CRC-32 result for these nine digits.
  EXPECT_EQ(Crc32::GetStringCRC32("123456789"), 3421780262u);
  EXPECT_EQ(Crc32::GetBytesCRC32(kCheck), 0xCBF43926u);
  EXPECT_EQ(Crc32::ToText(Crc32::GetStringCRC32("123456789")), "3421780262");
  EXPECT_EQ(Crc32::ToText(0), "0");
  // The text is unsigned: read as a signed 32-bit number, this value would print as -1.
  EXPECT_EQ(Crc32::ToText(0xFFFFFFFFu), "4294967295");
  EXPECT_EQ(Crc32::ToText(7), "7");

  EXPECT_EQ(Crc32::CrcSeed, 0xFFFFFFFFu);
  // Entry i is what the register becomes when byte i is run through a register of zero, so entry 0
  // has nothing to fold in and stays 0.
  EXPECT_EQ(Crc32::CrcTable[0], 0u);
  EXPECT_EQ(Crc32::CrcTable[1], 0x77073096u);
  EXPECT_EQ(Crc32::CrcTable[255], 0x2D02EF8Du);
}

TEST(Crc32Static, TextIsHashedOverItsUtf8Bytes) {
  // One character, but two bytes in UTF-8. Hashing code points or UTF-16 units instead would give
  // another checksum.
  const Bytes eAcute = {0xC3, 0xA9};
  EXPECT_EQ(Crc32::GetStringCRC32("\u00e9"), Crc32::GetBytesCRC32(eAcute));
  EXPECT_EQ(Crc32::GetStringCRC32("\u00e9"), BitwiseCrc(eAcute));
}

TEST(Crc32Static, RangesSelectTheRightBytes) {
  const Bytes empty;
  EXPECT_EQ(Crc32::GetBytesCRC32(empty), 0u);
  EXPECT_EQ(Crc32::GetBytesCRC32(empty, 0), 0u);
  // An offset equal to the size is legal and selects nothing, giving 0. One more is refused, as
  // RefusedArguments checks.
  EXPECT_EQ(Crc32::GetBytesCRC32(kCheck, static_cast<std::int32_t>(kCheck.size())), 0u);
  EXPECT_EQ(Crc32::GetBytesCRC32(kCheck, 0), 0xCBF43926u);
  EXPECT_EQ(Crc32::GetBytesCRC32(kCheck, 4), BitwiseCrc(std::span(kCheck).subspan(4)));
  EXPECT_EQ(Crc32::GetBytesCRC32(kCheck, 0, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32::GetBytesCRC32(kCheck, 9, 0), 0u);

  Crc32 fresh;
  // Indexes 2 to 4 are the three bytes that offset 2 and length 3 select. Each goes through the
  // single-byte Update, so this also ties that overload to the static range form.
  for (std::size_t i = 2; i <= 4; ++i) fresh.Update(kCheck[i]);
  EXPECT_EQ(Crc32::GetBytesCRC32(kCheck, 2, 3), fresh.Value());
}

TEST(Crc32Static, RefusedArguments) {
  // An error of another type is not caught here and fails the test by escaping the body, so the
  // helper checks the type as well as the parameter name.
  const auto expectNull = [](const std::function<void()>& call, const std::string& paramName) {
    try {
      call();
      ADD_FAILURE() << "no error for " << paramName;
    } catch (const engine::ArgumentNullError& error) {
      EXPECT_EQ(error.ParamName(), paramName);
    }
  };
  // Empty text is refused just like absent text, whereas an empty byte buffer is accepted and
  // gives 0.
  expectNull([] { Crc32::GetStringCRC32(""); }, "GetStringCRC32 content is Null");
  expectNull([] { Crc32::GetStringCRC32(std::nullopt); }, "GetStringCRC32 content is Null");
  expectNull([] { Crc32::GetBytesCRC32(std::nullopt); }, "GetBytesCRC32 content is Null");
  expectNull([] { Crc32::GetBytesCRC32(std::nullopt, 0); }, "GetBytesCRC32 content is Null");
  expectNull([] { Crc32::GetBytesCRC32(std::nullopt, 0, 0); }, "GetBytesCRC32 content is Null");

  const std::int32_t size = static_cast<std::int32_t>(kCheck.size());
  // The size is 9, so offset 5 with length 5 ends at 10, one past the end. A length of 0 does not
  // excuse an offset beyond the size.
  const std::vector<std::function<void()>> outOfRange = {
      [&] { Crc32::GetBytesCRC32(kCheck, size + 1); },
      [&] { Crc32::GetBytesCRC32(kCheck, -1); },
      [&] { Crc32::GetBytesCRC32(kCheck, INT32_MIN); },
      [&] { Crc32::GetBytesCRC32(kCheck, -1, 1); },
      [&] { Crc32::GetBytesCRC32(kCheck, 0, -1); },
      [&] { Crc32::GetBytesCRC32(kCheck, 5, 5); },
      [&] { Crc32::GetBytesCRC32(kCheck, size + 1, 0); },
      [&] { Crc32::GetBytesCRC32(kCheck, INT32_MAX, INT32_MAX); },  // off + len must not wrap
      [&] { Crc32::GetBytesCRC32(kCheck, 1, INT32_MAX); },
  };
  for (std::size_t i = 0; i < outOfRange.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      outOfRange[i]();
      ADD_FAILURE() << "no error";
    } catch (const engine::ArgumentOutOfRangeError& error) {
      // Unlike the null errors, a range error carries neither a parameter name nor a detail.
      EXPECT_EQ(error.ParamName(), "");
      EXPECT_EQ(error.Detail(), "");
    }
  }
  // Every refusal above left the lock free: a further call completes. It runs on another thread
  // so that a lock left held blocks it rather than being relocked by its owner.
  std::uint32_t after = 0;
  // Joining before the read below makes the plain variable enough, with no atomic needed.
  std::thread([&] { after = Crc32::GetBytesCRC32(kCheck); }).join();
  EXPECT_EQ(after, 0xCBF43926u);
}

TEST(Crc32Static, ConcurrentCallersEachGetTheirOwnCrc) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<Bytes> inputs;
  std::vector<std::uint32_t> expected;
  for (int t = 0; t < kThreads; ++t) {
    // Lengths run from 17 to 696 and each thread has its own bytes, so a register shared between
    // callers would give some thread a wrong checksum.
    inputs.push_back(RandomBytes(static_cast<std::size_t>(17 + 97 * t), static_cast<std::uint32_t>(t)));
    expected.push_back(BitwiseCrc(inputs.back()));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      const Bytes& input = inputs[static_cast<std::size_t>(t)];
      // The length is given explicitly because random bytes can contain zeros, which would cut a C
      // string short.
      const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
      const std::int32_t size = static_cast<std::int32_t>(input.size());
      for (int round = 0; round < kRounds; ++round) {
        std::uint32_t got = 0;
        // The four entry points take turns, 500 rounds each, so they also overlap with one another
        // across threads. All must agree on the same input.
        switch (round % 4) {
          case 0: got = Crc32::GetBytesCRC32(input); break;
          case 1: got = Crc32::GetBytesCRC32(input, 0); break;
          case 2: got = Crc32::GetBytesCRC32(input, 0, size); break;
          default: got = Crc32::GetStringCRC32(text); break;
        }
        if (got != expected[static_cast<std::size_t>(t)]) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- Instances ---------------------------------------------------------------------------------

TEST(Crc32Instance, FeedingInPiecesEqualsFeedingAtOnce) {
  Crc32 whole;
  whole.Update(kCheck);
  EXPECT_EQ(whole.Value(), 0xCBF43926u);

  Crc32 split;
  EXPECT_EQ(split.Value(), 0u);
  split.Update(AsBytes("1234"));
  split.Update(AsBytes("56789"));
  EXPECT_EQ(split.Value(), whole.Value());

  Crc32 ranged;
  ranged.Update(kCheck, 0, 1);
  // An empty range in the middle of a run is accepted and must leave the register as it was.
  ranged.Update(kCheck, 1, 0);
  ranged.Update(kCheck, 1, 8);
  EXPECT_EQ(ranged.Value(), whole.Value());

  // A value written from an earlier run continues that run.
  Crc32 resumed;
  // The setter takes a finished checksum, the same form the getter returns, not the raw register.
  // That is why a stored result is enough to carry on.
  resumed.Value(Crc32::GetStringCRC32("1234"));
  resumed.Update(AsBytes("56789"));
  EXPECT_EQ(resumed.Value(), whole.Value());

  // Reset discards the resumed state too: the value returns to 0, and the full input then gives
  // the full checksum again.
  resumed.Reset();
  EXPECT_EQ(resumed.Value(), 0u);
  resumed.Update(kCheck);
  EXPECT_EQ(resumed.Value(), whole.Value());
}

TEST(Crc32Instance, OneByteUsesOnlyTheLowEightBits) {
  // Each pair is an argument and the byte it must act as. 0x141 loses its high bit and becomes
  // 0x41, while -1, all ones, becomes 0xFF.
  const std::pair<std::int32_t, std::uint8_t> cases[] = {
      {0x141, 0x41}, {0x41, 0x41}, {-1, 0xFF}, {INT32_MIN, 0x00}, {0x7FFFFF80, 0x80}};
  for (const auto& [bval, byte] : cases) {
    Crc32 crc;
    crc.Update(bval);
    EXPECT_EQ(crc.Value(), BitwiseCrc(std::span(&byte, 1))) << bval;
  }
}

TEST(Crc32Instance, RefusedFeedsLeaveValueUnchanged) {
  Crc32 crc;
  // Feeding something first gives a value other than the starting 0, so a refusal that reset the
  // object would be noticed.
  crc.Update(AsBytes("1234"));
  const std::uint32_t before = crc.Value();
  const std::int32_t size = static_cast<std::int32_t>(kCheck.size());
  // With nine bytes, offset 2 and length 8 end at 10. The two largest values would wrap to -2 in
  // 32 bits, so a plain check of the sum could let them through.
  const std::pair<std::int32_t, std::int32_t> ranges[] = {
      {-1, 1}, {0, -1}, {2, size - 1}, {size + 1, 0}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}};
  for (const auto& [off, len] : ranges) {
    EXPECT_THROW(crc.Update(kCheck, off, len), engine::ArgumentOutOfRangeError) << off << ", " << len;
    EXPECT_EQ(crc.Value(), before);
  }
  try {
    crc.Update(std::nullopt, 0, 0);
    ADD_FAILURE() << "no error";
  } catch (const engine::ArgumentNullError& error) {
    EXPECT_EQ(error.ParamName(), "buf");
  }
  // The form without a range raises a different error type for a missing buffer than the ranged
  // form above, and callers that catch one will not catch the other.
  EXPECT_THROW(crc.Update(std::nullopt), engine::NullReferenceError);
  EXPECT_EQ(crc.Value(), before);
}

// ---- Block engines -----------------------------------------------------------------------------

TEST(Crc32Constants, FoldConstantsArePowersOfXModP) {
  using namespace Main::AMComm::detail;
  // The register after a lone 0x80 byte (x^0 in that byte) and k zero bytes is x^(32 + 8k) mod P.
  std::uint32_t reg = 0;
  // In reflected order the top bit of a byte stands for its lowest power, so 0x80 is x^0 and 0x01
  // would be x^7.
  const std::uint8_t one = 0x80;
  const std::uint8_t zero = 0;
  reg = BitwiseRegister(reg, &one, 1);
  // The exponents go from 32 to 32 + 8 * 140 = 1152 in steps of 8.
  for (unsigned k = 0; k <= 140; ++k) {
    ASSERT_EQ(XPowMod(32 + 8 * k), reg) << "x^" << 32 + 8 * k;
    // A further zero byte multiplies the register by x^8 modulo the polynomial, which keeps it
    // level with the next exponent.
    reg = BitwiseRegister(reg, &zero, 1);
  }
}

class Crc32Engine : public testing::TestWithParam<CrcPath> {
 protected:
  // A skip raised in SetUp keeps the test body from running, so an engine's instructions are never
  // executed on a processor that lacks them.
  void SetUp() override {
    if (!Main::AMComm::detail::CrcPathSupported(GetParam())) GTEST_SKIP() << "not on this processor";
  }
  // Passes the raw register through, so results compare directly with BitwiseRegister, without
  // inversions.
  static std::uint32_t Run(std::uint32_t reg, const std::uint8_t* p, std::size_t n) {
    return Main::AMComm::detail::CrcUpdate(GetParam(), reg, p, n);
  }
};

// Up to 600 bytes: past two rounds of the widest loop, with every partial round and tail after it.
TEST_P(Crc32Engine, MatchesBitwiseOnEveryShortLengthAndAlignment) {
  const Bytes data = RandomBytes(600 + 64, 11);
  std::mt19937 rng(12);
  // Tries offsets 0 to 16 one by one, then 29, 42 and 55. The 64 spare bytes in the data keep the
  // longest input, 55 + 600, inside the buffer.
  for (std::size_t offset = 0; offset < 64; offset += (offset < 16 ? 1 : 13)) {
    for (std::size_t n = 0; n <= 600; ++n) {
      // A random starting register checks that an engine mixes in the incoming state properly, not
      // just the usual all-ones start.
      const std::uint32_t reg = rng();
      ASSERT_EQ(Run(reg, data.data() + offset, n), BitwiseRegister(reg, data.data() + offset, n))
          << "offset " << offset << " length " << n;
    }
  }
}

TEST_P(Crc32Engine, MatchesBitwiseOnLongInputs) {
  const Bytes data = RandomBytes((1 << 20) + 64, 21);
  std::mt19937 rng(22);
  // The lengths sit on and around powers of two, where an engine changes between whole blocks and
  // a tail.
  for (std::size_t n : {511u, 512u, 1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 65536u + 13u, 1u << 20}) {
    const std::size_t offset = rng() % 64;
    const std::uint32_t reg = rng();
    ASSERT_EQ(Run(reg, data.data() + offset, n), BitwiseRegister(reg, data.data() + offset, n))
        << "offset " << offset << " length " << n;
  }
  // Patterns that stress the carries of the multiply: all ones, all zeros, a single set bit.
  for (int fill : {0x00, 0xFF, 0x80}) {
    // The value 0x80 marks the single-bit case: the buffer is zeros, and only byte 1500 is then
    // set.
    Bytes bytes(3000, static_cast<std::uint8_t>(fill == 0x80 ? 0 : fill));
    if (fill == 0x80) bytes[1500] = 0x80;
    ASSERT_EQ(Run(~0u, bytes.data(), bytes.size()), BitwiseRegister(~0u, bytes.data(), bytes.size()));
  }
}

// Long inputs take a second method beside the 512-bit path's lanes: every split of its rounds,
// its settling units and the lanes' tail, its ring's wrap, and its prefetching beyond the caches.
TEST(Crc32Engines, Fold512MatchesTheTableAroundItsLongInputMethod) {
  using namespace Main::AMComm::detail;
  if (!CrcPathSupported(CrcPath::Fold512)) GTEST_SKIP() << "not on this processor";
  const Bytes data = RandomBytes(kCrcSparseBelow + 64, 41);
  std::mt19937 rng(42);
  // These lengths fall on either side of both thresholds, kCrcSparseFrom and kCrcSparseBelow, with
  // two in the megabyte range. The loop below adds 1300 consecutive lengths from the lower
  // threshold up.
  std::vector<std::size_t> lengths{kCrcSparseFrom - 1, (1 << 20) + 77, (2 << 20) + 129, kCrcSparseBelow - 1,
                                   kCrcSparseBelow};
  for (std::size_t extra = 0; extra < 1300; ++extra) lengths.push_back(kCrcSparseFrom + extra);
  for (std::size_t n : lengths) {
    const std::size_t offset = rng() % 64;
    const std::uint32_t reg = rng();
    // The table path is the reference here because going bit by bit over so many long inputs would
    // be slow. It is itself compared with the bitwise register in the parameterised tests.
    ASSERT_EQ(CrcUpdate(CrcPath::Fold512, reg, data.data() + offset, n),
              CrcUpdate(CrcPath::Table, reg, data.data() + offset, n))
        << "offset " << offset << " length " << n;
  }
}

#if defined(__unix__)
// Unreadable pages on both sides of the input: an engine that reads a byte outside it faults.
TEST_P(Crc32Engine, ReadsNothingOutsideTheInput) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Three pages in a row: the middle one holds the input, and the outer two lose all access once
  // it is filled.
  void* mapping = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  auto* base = static_cast<std::uint8_t*>(mapping);
  std::uint8_t* inner = base + page;
  const Bytes fill = RandomBytes(page, 31);
  std::memcpy(inner, fill.data(), page);
  ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(inner + page, page, PROT_NONE), 0);
  for (std::size_t n = 0; n <= 600; ++n) {
    // This input ends exactly at the upper guard page, so reading one byte too many faults. At
    // length 0 the pointer is the guard page itself, and even one read is fatal.
    const std::uint8_t* atEnd = inner + page - n;
    ASSERT_EQ(Run(~0u, atEnd, n), BitwiseRegister(~0u, atEnd, n)) << n;
    // The same length placed at the start of the page catches reads before the input, such as
    // rounding the pointer down to an aligned address.
    ASSERT_EQ(Run(~0u, inner, n), BitwiseRegister(~0u, inner, n)) << n;
  }
  munmap(mapping, 3 * page);
}
#endif

// Runs every test of the fixture once for each path, on any processor. Paths that it cannot run
// are reported as skipped by SetUp. A new path must be added both to this list and to the name
// switch.
INSTANTIATE_TEST_SUITE_P(Paths, Crc32Engine,
                         testing::Values(CrcPath::Table, CrcPath::Fold128, CrcPath::Fold256, CrcPath::Fold512,
                                         CrcPath::ArmCrc, CrcPath::ArmFold),
                         [](const testing::TestParamInfo<CrcPath>& info) {
                           switch (info.param) {
                             case CrcPath::ArmCrc: return std::string("ArmCrc");
                             case CrcPath::ArmFold: return std::string("ArmFold");
                             case CrcPath::Table: return std::string("Table");
                             case CrcPath::Fold128: return std::string("Fold128");
                             case CrcPath::Fold256: return std::string("Fold256");
                             case CrcPath::Fold512: return std::string("Fold512");
                           }
                           return std::string("Unknown");
                         });

TEST(Crc32Engines, FastestPathIsSupportedAndUsedByTheClass) {
  using namespace Main::AMComm::detail;
  // The table path must be available everywhere, as it is the reference for the long-input test.
  EXPECT_TRUE(CrcPathSupported(CrcPath::Table));
  EXPECT_TRUE(CrcPathSupported(CrcFastestPath()));
#if defined(__x86_64__)
  if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
    EXPECT_NE(CrcFastestPath(), CrcPath::Table);
  }
#endif
  // The widest engine the processor runs is the one chosen.
  for (CrcPath wider : {CrcPath::Fold512, CrcPath::Fold256}) {
    if (CrcPathSupported(wider)) {
      EXPECT_EQ(CrcFastestPath(), wider);
      // Stops at the widest supported path. Without this, a processor with both would also be
      // required to choose Fold256 and the test would fail.
      break;
    }
  }
#if defined(__aarch64__)
  const unsigned long caps = getauxval(AT_HWCAP);
  if ((caps & HWCAP_CRC32) != 0) {
    // The CRC instructions are required for either choice, and the polynomial multiply then
    // decides between them. With multiply alone, nothing is asserted here.
    EXPECT_EQ(CrcFastestPath(), (caps & HWCAP_PMULL) != 0 ? CrcPath::ArmFold : CrcPath::ArmCrc);
  }
#endif
  const Bytes data = RandomBytes(5000, 41);
  Crc32 crc;
  // The odd offset and length take the class through an unaligned start and a partial tail. The
  // result is compared with the bitwise reference, whichever path was chosen.
  crc.Update(data, 3, 4321);
  EXPECT_EQ(crc.Value(), BitwiseCrc(std::span(data).subspan(3, 4321)));
  EXPECT_EQ(Crc32::GetBytesCRC32(data, 7), BitwiseCrc(std::span(data).subspan(7)));
}

}  // namespace
