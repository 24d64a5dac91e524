// Crc32::GetBytesCRC32 beside the storage acceleration library's crc32_gzip_refl and zlib's
// crc32() on the same buffers, and a plain read loop over the same buffer as the floor that any
// pass over memory meets; then the ratios per size. Every call of ours is the one a caller writes:
// a std::span, and at 64 B also a std::vector and a std::string, passed straight in. Goals: >= 0.9x
// the library at 64 B in each of the three forms (the static call's checks and dispatch included),
// >= 1.0x at 4 KiB and 1 MiB, and at 64 MiB (beyond
// the caches) >= 0.85 of the read loop's bandwidth; against zlib, >= 5x at 64 B and >= 3x at
// 1 MiB and 64 MiB. Each figure is the best of its repetitions (run with
// --benchmark_repetitions=N): this is a shared machine, and a neighbour only ever slows a run.
// Each ratio with a goal is also measured with the two sides alternating in short batches, which
// keeps a slow stretch of the machine from favouring either, and the goal is judged on that one.
// The per-engine runs show what each block engine does on this processor.
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Main/AMComm/Crc32.h"
#include "Main/AMComm/Crc32Fold.h"
#include "engine/Nullable.h"

namespace {

using Main::AMComm::Crc32;
using Main::AMComm::detail::CrcPath;

constexpr std::int64_t kSizes[] = {64, 4 << 10, 1 << 20, 64 << 20};

std::string SizeLabel(std::int64_t size) {
  if (size >= (1 << 20)) return std::to_string(size >> 20) + "MiB";
  if (size >= (1 << 10)) return std::to_string(size >> 10) + "KiB";
  return std::to_string(size) + "B";
}

/// Random bytes, one buffer per size, shared by every run so both sides see the same data.
const std::vector<std::uint8_t>& Buffer(std::int64_t size) {
  static std::map<std::int64_t, std::vector<std::uint8_t>> buffers;
  auto [it, fresh] = buffers.try_emplace(size);
  if (fresh) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(size));
    it->second.resize(static_cast<std::size_t>(size));
    for (auto& byte : it->second) byte = static_cast<std::uint8_t>(rng());
  }
  return it->second;
}

std::uint32_t ZlibCrc(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::uint32_t IsalCrc(std::span<const std::uint8_t> bytes) {
  return crc32_gzip_refl(0, bytes.data(), static_cast<std::uint64_t>(bytes.size()));
}

#if defined(__x86_64__)
/// The 64-bit words of the buffer summed, four independent sums of 32-byte loads: a loop that
/// only reads, as fast as one core brings the bytes in.
__attribute__((target("avx2"))) std::uint64_t ReadSum(const std::uint8_t* p, std::size_t n) {
  __m256i s0 = _mm256_setzero_si256();
  __m256i s1 = s0;
  __m256i s2 = s0;
  __m256i s3 = s0;
  for (; n >= 128; p += 128, n -= 128) {
    s0 = _mm256_add_epi64(s0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    s1 = _mm256_add_epi64(s1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    s2 = _mm256_add_epi64(s2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
    s3 = _mm256_add_epi64(s3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96)));
  }
  const __m256i s = _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3));
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), s);
  std::uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  while (n-- != 0) sum += *p++;
  return sum;
}
#else
std::uint64_t ReadSum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t sum = 0;
  while (n-- != 0) sum += *p++;
  return sum;
}
#endif

std::atomic<bool> mismatch{false};

void ReportMismatch(benchmark::State& state, std::uint32_t got, std::uint32_t want) {
  mismatch = true;
  const std::string text = "CRC " + std::to_string(got) + " differs from zlib's " + std::to_string(want);
  state.SkipWithError(text.c_str());
}

// Called as a caller naturally calls it: a span, a vector or a string passed straight in, the
// argument built at the call (in two registers).
void BM_Crc32(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = Crc32::GetBytesCRC32(bytes);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  if (const std::uint32_t want = ZlibCrc(bytes); crc != want) ReportMismatch(state, crc, want);
}

void BM_Crc32Vector(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = Buffer(state.range(0));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = Crc32::GetBytesCRC32(bytes);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  if (const std::uint32_t want = ZlibCrc(bytes); crc != want) ReportMismatch(state, crc, want);
}

/// The buffer's bytes as a string.
const std::string& Text(std::int64_t size) {
  static std::map<std::int64_t, std::string> texts;
  auto [it, fresh] = texts.try_emplace(size);
  if (fresh) it->second.assign(Buffer(size).begin(), Buffer(size).end());
  return it->second;
}

void BM_Crc32String(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = Crc32::GetStringCRC32(text);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  if (const std::uint32_t want = ZlibCrc(Buffer(state.range(0))); crc != want) ReportMismatch(state, crc, want);
}

void BM_Zlib(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = ZlibCrc(bytes);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Isal(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = IsalCrc(bytes);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  if (const std::uint32_t want = ZlibCrc(bytes); crc != want) ReportMismatch(state, crc, want);
}

void BM_ReadSum(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  for (auto _ : state) {
    std::uint64_t sum = ReadSum(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Engine(benchmark::State& state, CrcPath path) {
  if (!Main::AMComm::detail::CrcPathSupported(path)) {
    state.SkipWithError("engine not supported on this processor");
    return;
  }
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  std::uint32_t reg = 0;
  for (auto _ : state) {
    reg = Main::AMComm::detail::CrcUpdate(path, Crc32::CrcSeed, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(reg);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  if (const std::uint32_t want = ZlibCrc(bytes); (reg ^ Crc32::CrcSeed) != want) {
    ReportMismatch(state, reg ^ Crc32::CrcSeed, want);
  }
}

/// Best seconds per call of `ours` (which holds its own form of the buffer) and of `other` on the
/// buffer of `size` bytes, timed in alternating batches of about 2 ms: a neighbour's burst or a change
/// of clock then falls on both sides alike rather than on whichever ran in that stretch, as it can
/// between separate benchmark runs.
template <typename Ours, typename Other>
std::pair<double, double> PairedBest(std::int64_t size, int rounds, Ours ours, Other other) {
  const std::span<const std::uint8_t> bytes(Buffer(size));
  const long calls = std::max<long>(1, static_cast<long>((2 << 20) / (size + 64)));
  double best[2] = {1e300, 1e300};
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const auto start = std::chrono::steady_clock::now();
      for (long i = 0; i < calls; ++i) {
        if (side == 0) {
          auto value = ours();
          benchmark::DoNotOptimize(value);
        } else {
          auto value = other(bytes);
          benchmark::DoNotOptimize(value);
        }
      }
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best[side] = std::min(best[side], took.count() / static_cast<double>(calls));
    }
  }
  return {best[0], best[1]};
}

/// The natural calls on the buffer of `size` bytes: as a span, as the vector that holds it, as a
/// string of the same bytes.
auto CrcOfSpan(std::int64_t size) {
  return [bytes = std::span<const std::uint8_t>(Buffer(size))] { return Crc32::GetBytesCRC32(bytes); };
}
auto CrcOfVector(std::int64_t size) {
  return [&bytes = Buffer(size)] { return Crc32::GetBytesCRC32(bytes); };
}
auto CrcOfString(std::int64_t size) {
  return [&text = Text(size)] { return Crc32::GetStringCRC32(text); };
}

/// Prints as the console reporter does and keeps each run's best bytes per second by name and size.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto counter = run.counters.find("bytes_per_second");
      if (counter == run.counters.end()) continue;
      if (run.error_occurred) continue;
      double& best = rates_[run.run_name.function_name][run.run_name.args];
      best = std::max(best, static_cast<double>(counter->second.value));
    }
    ConsoleReporter::ReportRuns(runs);
  }

  /// The best bytes per second over the repetitions; 0 when the run is missing.
  double BytesPerSecond(const std::string& name, std::int64_t size) const {
    const auto byName = rates_.find(name);
    if (byName == rates_.end()) return 0;
    const auto bySize = byName->second.find(std::to_string(size));
    return bySize == byName->second.end() ? 0 : bySize->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

void Register() {
  for (std::int64_t size : kSizes) {
    benchmark::RegisterBenchmark("crc32", BM_Crc32)->Arg(size);
    benchmark::RegisterBenchmark("isal", BM_Isal)->Arg(size);
    benchmark::RegisterBenchmark("zlib", BM_Zlib)->Arg(size);
  }
  benchmark::RegisterBenchmark("read", BM_ReadSum)->Arg(kSizes[std::size(kSizes) - 1]);
  benchmark::RegisterBenchmark("crc32_vector", BM_Crc32Vector)->Arg(64);
  benchmark::RegisterBenchmark("crc32_string", BM_Crc32String)->Arg(64);
  const std::pair<const char*, CrcPath> engines[] = {{"engine/table", CrcPath::Table},
                                                     {"engine/fold128", CrcPath::Fold128},
                                                     {"engine/fold256", CrcPath::Fold256},
                                                     {"engine/fold512", CrcPath::Fold512}};
  for (const auto& [name, path] : engines) {
    benchmark::RegisterBenchmark(name, BM_Engine, path)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n");  // the console reporter leaves its colour reset for the next line
  const auto goalText = [](double ratio, double goal) { return ratio >= goal ? "met" : "missed"; };
  for (std::int64_t size : kSizes) {
    const double ours = reporter.BytesPerSecond("crc32", size);
    const double isal = reporter.BytesPerSecond("isal", size);
    if (ours <= 0 || isal <= 0) continue;  // filtered out or failed
    std::printf("ratio %s vs isal: %.2fx (crc32 %.2f GB/s, isal %.2f GB/s)", SizeLabel(size).c_str(), ours / isal,
                ours / 1e9, isal / 1e9);
    if (size <= (1 << 20)) {
      // The goal is judged on the interleaved figure: the separate runs above are seconds apart,
      // and on a shared machine their ratio has moved by 10% with no change to either side.
      const double goal = size <= 64 ? 0.9 : 1.0;
      const auto [oursSeconds, isalSeconds] = PairedBest(size, 200, CrcOfSpan(size), IsalCrc);
      std::printf("; interleaved: %.3fx (crc32 %.2f GB/s, isal %.2f GB/s)  goal %.1fx %s", isalSeconds / oursSeconds,
                  static_cast<double>(size) / oursSeconds / 1e9, static_cast<double>(size) / isalSeconds / 1e9, goal,
                  goalText(isalSeconds / oursSeconds, goal));
    }
    std::printf("\n");
  }
  // The other natural forms of a 64-byte call: the span above is one of three.
  const auto printForm = [&](const char* form, const std::string& name, auto ours) {
    const double rate = reporter.BytesPerSecond(name, 64);
    const double isal = reporter.BytesPerSecond("isal", 64);
    if (rate <= 0 || isal <= 0) return;
    const auto [oursSeconds, isalSeconds] = PairedBest(64, 200, ours, IsalCrc);
    std::printf("ratio 64B %s vs isal: %.2fx; interleaved: %.3fx (crc32 %.2f GB/s, isal %.2f GB/s)  goal 0.9x %s\n",
                form, rate / isal, isalSeconds / oursSeconds, 64 / oursSeconds / 1e9, 64 / isalSeconds / 1e9,
                goalText(isalSeconds / oursSeconds, 0.9));
  };
  printForm("from a std::vector", "crc32_vector", CrcOfVector(64));
  printForm("from a std::string", "crc32_string", CrcOfString(64));
  const std::int64_t largest = kSizes[std::size(kSizes) - 1];
  if (const double read = reporter.BytesPerSecond("read", largest); read > 0) {
    const double ours = reporter.BytesPerSecond("crc32", largest);
    const double isal = reporter.BytesPerSecond("isal", largest);
    const auto readAll = [](std::span<const std::uint8_t> bytes) { return ReadSum(bytes.data(), bytes.size()); };
    const auto [oursSeconds, readSeconds] = PairedBest(largest, 20, CrcOfSpan(largest), readAll);
    std::printf(
        "ratio %s vs read loop: %.2f (crc32 %.2f GB/s, read %.2f GB/s; isal %.2f); interleaved: %.2f (crc32 %.2f "
        "GB/s, read %.2f GB/s)  goal 0.85 %s\n",
        SizeLabel(largest).c_str(), ours / read, ours / 1e9, read / 1e9, isal / read, readSeconds / oursSeconds,
        static_cast<double>(largest) / oursSeconds / 1e9, static_cast<double>(largest) / readSeconds / 1e9,
        goalText(readSeconds / oursSeconds, 0.85));
  }
  const auto printZlib = [&](const std::string& name, std::int64_t size, const std::string& label) {
    const double ours = reporter.BytesPerSecond(name, size);
    const double zlib = reporter.BytesPerSecond("zlib", size);
    if (ours <= 0 || zlib <= 0) return;
    const double goal = size <= 64 ? 5.0 : size >= (1 << 20) ? 3.0 : 0.0;
    std::printf("ratio %s vs zlib: %.1fx (crc32 %.2f GB/s, zlib %.2f GB/s)", label.c_str(), ours / zlib, ours / 1e9,
                zlib / 1e9);
    if (goal > 0) std::printf("  goal %.0fx %s", goal, goalText(ours / zlib, goal));
    std::printf("\n");
  };
  for (std::int64_t size : kSizes) printZlib("crc32", size, SizeLabel(size));
  if (mismatch) {
    std::fprintf(stderr, "CRC results differ from zlib's\n");
    return 1;
  }
  return 0;
}
